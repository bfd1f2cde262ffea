#pragma once
// A program started as a child process without a shell: its arguments go to it as a list, so no
// name or path is ever parsed by a shell. Its standard input is the null device; its standard
// output and error arrive together through one pipe, read by the parent with a time limit, so
// that the parent can watch a cancel request while the child works. Where the system allows it,
// the child ends with the parent, so a killed run leaves no child writing on.

#include <chrono>
#include <cstdint>
#include <memory>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quill::platform {

// How a child ended.
struct ChildExit {
  int code = 0;             // the exit code; for a signal, the signal's number
  bool bySignal = false;    // ended by a signal (POSIX), or terminated (Windows)
  bool succeeded() const { return !bySignal && code == 0; }
};

class ChildProcess {
 public:
  // Starts `program` (a full path) with `arguments` (without the program's name). Throws
  // FileError ("start") with the system's reason when it cannot be started.
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments);
  // A child still running is terminated and waited for.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Output that has arrived within `wait`: an empty text when none has, nothing once the child
  // has closed its output (it has ended, or is ending).
  std::optional<std::string> readOutput(std::chrono::milliseconds wait);

  // Asks the child to end now (SIGTERM; TerminateProcess on Windows). It may already have ended.
  void terminate();

  // Waits until the child has ended and gives how. Later calls give the same.
  ChildExit wait();

 private:
  std::intptr_t process_ = -1;  // the pid, or the process HANDLE on Windows
  std::intptr_t output_ = -1;   // the read end of the output pipe: a descriptor or a HANDLE
  std::intptr_t job_ = -1;      // Windows: the job that ends the child with this process
  std::optional<ChildExit> exit_;
};

// The full path of an executable file named `name` (".exe" is added on Windows) in one of the
// folders of `folders`, searched in order, or nothing.
std::optional<std::filesystem::path> findExecutable(const std::string& name, const std::vector<std::filesystem::path>& folders);

// The folders of the PATH environment variable, in order.
std::vector<std::filesystem::path> searchPath();

// The folder of the running program.
std::filesystem::path programFolder();

// How many processors the machine has (at least 1).
unsigned processorCount();

}  // namespace quill::platform
