#include "support/run_command.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/path_text.h"

namespace quill::test {

#ifdef _WIN32
// The command goes to cmd.exe as UTF-16, so that paths beyond the local code page survive;
// _pclose gives the program's exit code itself.
CommandResult runCommand(const std::string& command) {
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, command.data(), static_cast<int>(command.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, command.data(), static_cast<int>(command.size()), wide.data(), size);
  // Under Wine a start has been seen to fail now and then; nothing has run then, so it is tried
  // again. A failure says why, in the output the test prints.
  std::FILE* pipe = nullptr;
  for (int attempt = 0; attempt < 3 && !pipe; ++attempt) {
    if (attempt > 0) ::Sleep(200);
    pipe = ::_wpopen(wide.c_str(), L"r");
  }
  if (!pipe) return {-1, std::string("(the command could not be started: ") + std::strerror(errno) + ")"};
  std::string output;
  std::array<char, 4096> buffer;
  while (const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    output.append(buffer.data(), count);
  }
  const int exitCode = ::_pclose(pipe);
  if (exitCode == -1) output += std::string("(the command's end could not be awaited: ") + std::strerror(errno) + ")";
  return {exitCode, output};
}

// cmd.exe takes a word with spaces in double quotes; a path holds no double quote.
std::string shellQuoted(const std::string& text) { return "\"" + text + "\""; }

// A Windows program of that name on the PATH (under Wine the host's Linux programs do not count).
bool commandExists(const std::string& name) {
  wchar_t found[MAX_PATH];
  const std::wstring wideName(name.begin(), name.end());
  return ::SearchPathW(nullptr, wideName.c_str(), L".exe", MAX_PATH, found, nullptr) != 0;
}
#else
CommandResult runCommand(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {-1, ""};
  std::string output;
  std::array<char, 4096> buffer;
  while (const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    output.append(buffer.data(), count);
  }
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool commandExists(const std::string& name) {
  return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}
#endif

std::string quoted(const std::filesystem::path& path) { return shellQuoted(platform::pathText(path)); }

CommandResult runProgram(const std::string& program, const std::string& arguments) {
  return runCommand(program + " " + arguments + " 2>&1");
}

}  // namespace quill::test
