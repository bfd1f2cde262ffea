#pragma once
// A program started by a test and left running, so the test can act on it meanwhile (signal it,
// start a second one) before it waits for its end.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quill::test {

class ChildProcess {
 public:
  // Starts argv[0] with its standard output and error going to `output`, and the environment
  // changed by `environment` (an empty value removes the variable).
  ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& output,
               const std::map<std::string, std::string>& environment = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void signal(int signalNumber) const;
  // The exit code, or 128 + the signal that ended it.
  int wait();

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// Waits, a millisecond at a time, until the condition holds; false after `patience`.
bool waitFor(const std::function<bool()>& condition, std::chrono::seconds patience = std::chrono::seconds(10));

}  // namespace quill::test
