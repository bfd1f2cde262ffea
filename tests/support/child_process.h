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
  // Whether it has ended, without waiting.
  bool ended();

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// Waits, a millisecond at a time, until the condition holds. After `patience` it fails the test,
// saying that it waited for `what`, and gives false: callers ASSERT it, since what follows needs
// the condition.
// The variables under which the paused build of the command line (tests/cli/paused_run_hook.cpp)
// makes `mark` and waits until a cancel signal comes, before the `count`th `operation` ("write",
// "create", "rename", ...) on a path that contains `pathPart`.
std::map<std::string, std::string> pausedAt(const std::string& operation, int count, const std::string& pathPart,
                                            const std::filesystem::path& mark);

// Waits until `run` has paused (its mark is there). Fails the test, saying where it was to pause,
// when it ends first or does not get there within `patience`.
[[nodiscard]] bool waitForPause(ChildProcess& run, const std::filesystem::path& mark,
                                std::chrono::seconds patience = std::chrono::seconds(10));

[[nodiscard]] bool waitFor(const std::string& what, const std::function<bool()>& condition,
                           std::chrono::seconds patience = std::chrono::seconds(10));

}  // namespace quill::test
