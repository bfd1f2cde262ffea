/*
 * Starts a program with its standard output and errors sent into a pipe, reads that output with a
 * timeout, and waits for the program or ends it. The constructor builds a quoted command line and
 * gives the child a NUL input and the pipe's write end as its only inherited handles. It starts
 * the child suspended, puts it in a job set to kill it when the job's last handle closes, then
 * lets it run. The object keeps the process, the pipe's read end and the job as integers, and the
 * destructor ends a child that was never waited on. Free functions find an executable along PATH
 * and give the program's folder and the processor count.
 */
#include "platform/child_process.h"

#include <windows.h>

#include <algorithm>
#include <thread>

#include "platform/file_error.h"
#include "platform/win32/owned_handle.h"
#include "platform/win32/system_error.h"

namespace quill::platform {
namespace {

constexpr std::size_t kReadPiece = 4096;
constexpr DWORD kPollStepMilliseconds = 20;

HANDLE handleOf(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

using win32::OwnedHandle;

// One argument quoted for CommandLineToArgvW and the C runtime: backslashes are literal except
// before a quote, where they are doubled, and a quote is escaped.
std::wstring quotedArgument(const std::wstring& argument) {
  // A non-empty argument with no blank, tab, newline, vertical tab or quote passes as it is. An
  // empty one becomes a pair of quotes.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  for (auto it = argument.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != argument.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == argument.end()) {
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    // Backslashes before a quote are doubled and one more escapes the quote, so say "hi" gives
    // "say \"hi\"".
    if (*it == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    quoted.push_back(*it);
  }
  quoted.push_back(L'"');
  return quoted;
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::wstring commandLine = quotedArgument(program.wstring());
  for (const std::string& argument : arguments) commandLine += L" " + quotedArgument(win32::wideFromUtf8(argument));

  // Everything made with this can be inherited; the read end is taken back below so that only the
  // child's handles pass on.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) throw FileError("start", program, win32::lastErrno());
  OwnedHandle read(readEnd);
  OwnedHandle write(writeEnd);
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);  // the parent's end stays the parent's
  OwnedHandle nullInput(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                      OPEN_EXISTING, 0, nullptr));
  if (nullInput.get() == INVALID_HANDLE_VALUE) throw FileError("open", "NUL", win32::lastErrno());

  // The child lives in a job that ends with the last handle to it: with this process.
  OwnedHandle job(::CreateJobObjectW(nullptr, nullptr));
  // A job that cannot be made is no error: the child starts without one, job_ ends as 0, and the
  // destructor skips it.
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }

  // Only the three standard handles are inherited.
  HANDLE inherited[] = {nullInput.get(), writeEnd};
  // This call only reports the size a one-entry list needs, so its result is not checked.
  SIZE_T attributeSize = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
  std::vector<unsigned char> attributeBytes(attributeSize);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBytes.data());
  // The handle list limits inheritance to the handles in inherited, although CreateProcessW is
  // told to inherit handles.
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize) ||
      !::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                                   nullptr)) {
    throw FileError("start", program, win32::lastErrno());
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nullInput.get();
  startup.StartupInfo.hStdOutput = writeEnd;
  startup.StartupInfo.hStdError = writeEnd;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION started{};
  // CREATE_SUSPENDED means the child runs no code before it joins the job.
  const BOOL created = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                        nullptr, &startup.StartupInfo, &started);
  // The error is taken before DeleteProcThreadAttributeList can change the last error.
  const int error = created ? 0 : win32::lastErrno();
  ::DeleteProcThreadAttributeList(attributes);
  if (!created) throw FileError("start", program, error);
  // A process that cannot join the job only outlives a killed run, as it would with no job at all:
  // no reason to refuse to start it.
  if (job) (void)::AssignProcessToJobObject(job.get(), started.hProcess);
  if (::ResumeThread(started.hThread) == static_cast<DWORD>(-1)) {
    // A process that never resumes would be waited on for ever: it goes, and the start fails.
    const int resumeError = win32::lastErrno();
    ::TerminateProcess(started.hProcess, 1);
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    throw FileError("start", program, resumeError);
  }
  // The thread's handle is not needed: a close that failed would leave one handle open until exit.
  (void)::CloseHandle(started.hThread);
  process_ = reinterpret_cast<std::intptr_t>(started.hProcess);
  output_ = reinterpret_cast<std::intptr_t>(read.release());
  job_ = reinterpret_cast<std::intptr_t>(job.release());
}

ChildProcess::~ChildProcess() {
  // An unwaited child is killed and waited for, so none is left running once the object goes.
  if (!exit_) {
    terminate();
    wait();
  }
  if (output_ != -1) ::CloseHandle(handleOf(output_));
  if (process_ != -1) ::CloseHandle(handleOf(process_));
  if (job_ != -1 && job_ != 0) ::CloseHandle(handleOf(job_));
}

// Gives nothing when the pipe is closed or a call fails, and an empty string when no byte came
// within wait. Otherwise it gives at most 4096 of the bytes waiting.
std::optional<std::string> ChildProcess::readOutput(std::chrono::milliseconds wait) {
  if (output_ == -1) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  DWORD available = 0;
  while (true) {
    if (!::PeekNamedPipe(handleOf(output_), nullptr, 0, nullptr, &available, nullptr)) return std::nullopt;  // closed
    if (available > 0) break;
    // The deadline is checked only after a peek, so a zero wait still looks once.
    if (std::chrono::steady_clock::now() >= deadline) return std::string();
    ::Sleep(kPollStepMilliseconds);
  }
  char piece[kReadPiece];
  DWORD got = 0;
  // Asking for no more than is waiting keeps ReadFile from blocking.
  if (!::ReadFile(handleOf(output_), piece, std::min<DWORD>(available, sizeof piece), &got, nullptr)) return std::nullopt;
  return std::string(piece, got);
}

void ChildProcess::terminate() {
  if (!exit_ && process_ != -1) ::TerminateProcess(handleOf(process_), 1);
}

ChildExit ChildProcess::wait() {
  if (exit_) return *exit_;
  ::WaitForSingleObject(handleOf(process_), INFINITE);
  // The 1 stands if GetExitCodeProcess fails. A terminated child reports the 1 that terminate gave
  // it.
  DWORD code = 1;
  ::GetExitCodeProcess(handleOf(process_), &code);
  exit_ = ChildExit{.code = static_cast<int>(code), .bySignal = false};
  return *exit_;
}

std::optional<std::filesystem::path> findExecutable(const std::string& name, const std::vector<std::filesystem::path>& folders) {
  std::filesystem::path file = win32::wideFromUtf8(name);
  // A name with no extension gets .exe, so tool becomes tool.exe, while tool.cmd is looked for as
  // given.
  if (file.extension().empty()) file += L".exe";
  for (const std::filesystem::path& folder : folders) {
    // An empty folder is skipped; otherwise the bare name would be looked for relative to the
    // current folder.
    if (folder.empty()) continue;
    const std::filesystem::path candidate = folder / file;
    const DWORD attributes = ::GetFileAttributesW(candidate.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return candidate;
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> searchPath() {
  std::vector<std::filesystem::path> folders;
  // With no buffer the call returns the size needed, its terminating null included. Zero means
  // PATH is unset or empty.
  const DWORD length = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (length == 0) return folders;
  std::wstring path(length, L'\0');
  // The second call returns the characters copied without the null, and the resize keeps just
  // those.
  path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), length));
  std::wstring_view rest = path;
  while (!rest.empty()) {
    const std::size_t semicolon = rest.find(L';');
    std::wstring_view folder = rest.substr(0, semicolon);
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') folder = folder.substr(1, folder.size() - 2);
    if (!folder.empty()) folders.emplace_back(folder);
    if (semicolon == std::wstring_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  return folders;
}

std::filesystem::path programFolder() {
  std::wstring name(MAX_PATH, L'\0');
  while (true) {
    // A length equal to the buffer size means the name was cut short, so the buffer doubles and
    // the call repeats: 260, then 520 characters.
    const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) {
      name.resize(length);
      return std::filesystem::path(name).parent_path();
    }
    name.resize(name.size() * 2);
  }
}

// hardware_concurrency may give 0 when it cannot tell, so at least 1 is returned.
unsigned processorCount() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace quill::platform
