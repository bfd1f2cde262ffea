/*
 * Starts a program with standard input from /dev/null and standard output and error on one pipe,
 * tells whether exec succeeded, and lets the caller poll the output, terminate the child and reap
 * it. The constructor forks; if exec fails, the child writes its errno into a close-on-exec report
 * pipe, so the parent's read of that pipe tells a running program (end of file) from a failed one.
 * wait stores the exit in exit_, which terminate and the destructor check, so the child is
 * signalled and reaped at most once.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <thread>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "platform/file_error.h"

namespace quill::platform {
namespace {

constexpr std::size_t kReadPiece = 4096;

// Both ends close on exec: the child gets only what it is given on 0, 1 and 2.
void makePipe(int (&ends)[2], const std::filesystem::path& program) {
  // The flag is set as the pipe is created, so there is no moment when an end lacks it.
  if (::pipe2(ends, O_CLOEXEC) != 0) throw FileError("start", program, errno);
}

void closeQuietly(int descriptor) {
  if (descriptor >= 0) ::close(descriptor);
}

// In the child, between fork and exec: only calls that are safe there. On any failure the errno
// goes to the parent through `report` and the child ends.
[[noreturn]] void becomeChild(const char* program, char* const* argv, int nullInput, int output, int report,
                              pid_t parent) {
#ifdef __linux__
  // A killed parent takes the child with it; if the parent is already gone, stop here.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent ended before prctl took effect, the child has been reparented and getppid
  // differs, so it exits.
  if (::getppid() != parent) ::_exit(127);
#else
  (void)parent;
#endif
  // The parent ignores SIGPIPE and may block signals; the child starts as a program would.
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // dup2 clears close-on-exec on descriptors 0, 1 and 2, so those survive exec while the originals
  // close.
  if (::dup2(nullInput, STDIN_FILENO) >= 0 && ::dup2(output, STDOUT_FILENO) >= 0 &&
      ::dup2(output, STDERR_FILENO) >= 0) {
    ::execv(program, argv);
  }
  // Saved before write, which may change errno; the parent expects exactly sizeof(int) bytes.
  const int error = errno;
  [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  const std::string programText = program.string();
  std::vector<std::string> argumentCopies;
  argumentCopies.reserve(arguments.size() + 1);
  argumentCopies.push_back(programText);
  argumentCopies.insert(argumentCopies.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into argumentCopies' buffers, which stay alive through fork and exec.
  for (std::string& argument : argumentCopies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const int nullInput = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (nullInput < 0) throw FileError("open", "/dev/null", errno);
  int output[2];
  int report[2];
  // The nested handlers close whatever was already opened when a later step fails.
  try {
    makePipe(output, program);
    try {
      makePipe(report, program);
    } catch (...) {
      closeQuietly(output[0]);
      closeQuietly(output[1]);
      throw;
    }
  } catch (...) {
    closeQuietly(nullInput);
    throw;
  }

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) becomeChild(programText.c_str(), argv.data(), nullInput, output[1], report[1], parent);
  // Saved at once, because the closes below may overwrite errno.
  const int forkError = errno;
  // The child's ends are closed here; while report[1] stayed open, the read below would never see
  // end of file.
  closeQuietly(nullInput);
  closeQuietly(output[1]);
  closeQuietly(report[1]);
  if (pid < 0) {
    closeQuietly(output[0]);
    closeQuietly(report[0]);
    throw FileError("start", program, forkError);
  }

  // The report pipe closes on exec: nothing read means the program is running.
  int execError = 0;
  ssize_t got;
  do {
    // Blocks until exec closes the write end (0 bytes) or the child writes its errno (sizeof
    // execError bytes).
    got = ::read(report[0], &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  closeQuietly(report[0]);
  process_ = pid;
  output_ = output[0];
  if (got == static_cast<ssize_t>(sizeof execError)) {
    // The failed child is reaped and its output closed before throwing, because the destructor
    // does not run for a constructor that throws.
    wait();
    closeQuietly(output[0]);
    output_ = -1;
    throw FileError("start", program, execError);
  }
}

ChildProcess::~ChildProcess() {
  // A child not yet reaped gets SIGTERM, and wait blocks until it ends.
  if (!exit_) {
    terminate();
    wait();
  }
  closeQuietly(static_cast<int>(output_));
}

std::optional<std::string> ChildProcess::readOutput(std::chrono::milliseconds wait) {
  if (output_ < 0) return std::nullopt;
  pollfd ready{static_cast<int>(output_), POLLIN, 0};
  const int count = ::poll(&ready, 1, static_cast<int>(wait.count()));
  // A timeout (0) or EINTR (-1) gives an empty string, meaning try again; nullopt means only that
  // the output is finished or failed.
  if (count <= 0) return std::string();  // nothing yet, or a signal came
  char piece[kReadPiece];
  const ssize_t got = ::read(static_cast<int>(output_), piece, sizeof piece);
  if (got < 0) return errno == EINTR || errno == EAGAIN ? std::optional<std::string>(std::string()) : std::nullopt;
  // End of file: every writer of the pipe has closed it.
  if (got == 0) return std::nullopt;
  return std::string(piece, static_cast<std::size_t>(got));
}

void ChildProcess::terminate() {
  // The guard on process_ > 0 keeps kill from receiving 0 or a negative pid, which would signal a
  // process group.
  if (!exit_ && process_ > 0) ::kill(static_cast<pid_t>(process_), SIGTERM);
}

ChildExit ChildProcess::wait() {
  if (exit_) return *exit_;
  int status = 0;
  pid_t ended;
  do {
    ended = ::waitpid(static_cast<pid_t>(process_), &status, 0);
  } while (ended < 0 && errno == EINTR);
  ChildExit how;
  if (ended < 0) {
    how = ChildExit{.code = errno, .bySignal = true};  // not ours to wait for: treated as failed
  } else if (WIFSIGNALED(status)) {
    how = ChildExit{.code = WTERMSIG(status), .bySignal = true};
  } else {
    how = ChildExit{.code = WEXITSTATUS(status), .bySignal = false};
  }
  exit_ = how;
  return how;
}

std::optional<std::filesystem::path> findExecutable(const std::string& name, const std::vector<std::filesystem::path>& folders) {
  for (const std::filesystem::path& folder : folders) {
    // An empty entry is skipped; otherwise folder / name would be a relative name.
    if (folder.empty()) continue;
    const std::filesystem::path candidate = folder / name;
    struct stat status {};
    // stat follows links, so a link to an executable regular file is accepted; access checks
    // execute permission.
    if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> searchPath() {
  std::vector<std::filesystem::path> folders;
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    // Splits on ':' and skips empty fields, so "a::b" gives a and b.
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    if (!folder.empty()) folders.emplace_back(folder);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return folders;
}

std::filesystem::path programFolder() {
  std::error_code error;
  // Where the link cannot be read, an empty path is returned.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path();
}

// hardware_concurrency may return 0 when the count is unknown; max raises that to 1.
unsigned processorCount() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace quill::platform
