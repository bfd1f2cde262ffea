/*
 * Runs a program in a forked child that the test can act on while it runs. The constructor forks,
 * points the child's standard output and error at one file, changes its environment and calls
 * execv, while the parent keeps the pid. ended polls without blocking and wait blocks; both store
 * the result in status_, so the child is reaped only once. The destructor kills and reaps a child
 * that has not been reaped. waitFor polls a condition until a deadline and reports a gtest
 * failure, and pausedAt and waitForPause use it to meet a child stopped at a mark file.
 */
#include "support/child_process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace quill::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& output,
                           const std::map<std::string, std::string>& environment) {
  // These pointers point into the strings of argv, which stay alive until execv runs in the child.
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("cannot start a process");
  if (pid_ == 0) {
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Exit code 127 reports a setup or exec failure; _exit skips the exit handlers and stdio
    // buffers copied from the parent.
    if (out < 0) ::_exit(127);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::close(out);
    // The environment is changed in the child only, so the test process keeps its own.
    for (const auto& [name, value] : environment) {
      if (value.empty()) {
        ::unsetenv(name.c_str());
      } else {
        ::setenv(name.c_str(), value.c_str(), 1);
      }
    }
    ::execv(arguments[0], arguments.data());
    ::_exit(127);
  }
}

ChildProcess::~ChildProcess() {
  // status_ stays negative until the child has been reaped.
  if (status_ < 0 && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    wait();
  }
}

void ChildProcess::signal(int signalNumber) const { ::kill(pid_, signalNumber); }

bool ChildProcess::ended() {
  if (status_ < 0) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    // A child ended by signal 9 (SIGKILL) gives 128 + 9 = 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return true;
}

int ChildProcess::wait() {
  if (status_ < 0) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return status_;
}

bool waitFor(const std::string& what, const std::function<bool()>& condition, std::chrono::seconds patience) {
  const auto end = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One last look: the machine may have been too busy to look in time.
  if (condition()) return true;
  ADD_FAILURE() << "waited " << patience.count() << " s for " << what << " in vain";
  return false;
}

}  // namespace quill::test

namespace quill::test {

std::map<std::string, std::string> pausedAt(const std::string& operation, int count, const std::string& pathPart,
                                            const std::filesystem::path& mark) {
  // Removes a mark left by an earlier run, so it is not taken for this run's pause.
  std::filesystem::remove(mark);
  return {{"QUILL_TEST_PAUSE_AT", operation + " " + std::to_string(count) + " " + pathPart},
          {"QUILL_TEST_PAUSED_MARK", mark.string()}};
}

bool waitForPause(ChildProcess& run, const std::filesystem::path& mark, std::chrono::seconds patience) {
  const bool seen = waitFor("the run to pause and make " + mark.string(),
                            [&] { return std::filesystem::exists(mark) || run.ended(); }, patience);
  // The condition also holds when the run ended, so the mark is checked again to tell the two
  // cases apart.
  if (seen && !std::filesystem::exists(mark)) {
    ADD_FAILURE() << "the run ended, with exit code " << run.wait() << ", before it paused";
    return false;
  }
  return seen;
}

}  // namespace quill::test
