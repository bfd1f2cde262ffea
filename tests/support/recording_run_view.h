#pragma once
// A RunView that records every operation in order, as text, for tests to compare, and runPatch,
// which runs a job on it and records the run's one message as a front end shows it.

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/cancel_token.h"
#include "run/patching/patch_run.h"
#include "run/outcome/run_view.h"

namespace quill::test {

class RecordingRunView : public RunView {
 public:
  void setStatusText(const std::string& text) override { calls.push_back("status " + text); }
  void resetProgress() override {
    position = 0;
    ++resets;
  }
  void setProgressRange(int maximum) override { calls.push_back("range " + std::to_string(maximum)); range = maximum; }
  void stepProgress() override { ++position; ++steps; }
  bool askYesNo(const std::string& question) override {
    calls.push_back("ask " + question);
    return answer;
  }
  // What a front end shows once the run has ended.
  void showMessage(const std::string& text, const std::optional<std::string>& caption) {
    calls.push_back("message [" + caption.value_or("<title>") + "] " + text);
    messages.push_back(text);
  }

  // The status and message calls in order; progress is counted, not listed.
  std::vector<std::string> calls;
  std::vector<std::string> messages;
  int range = 0;
  int position = 0;
  int steps = 0;
  int resets = 0;
  bool answer = false;  // what askYesNo says
};

namespace detail {
inline std::atomic<platform::CancelToken*> runningToken{nullptr};
}

// Asks the run that runPatch is running, if any, to stop: as Ctrl-C or the dialog's Cancel would.
// Safe from a fault hook inside the run.
inline void cancelRunningRun() {
  if (platform::CancelToken* token = detail::runningToken.load()) token->request();
}

// Runs the job with its own cancel token, then records the run's one message on `view`.
inline RunResult runPatch(RecordingRunView& view, const PatchJob& job) {
  platform::CancelToken cancel;
  detail::runningToken.store(&cancel);
  const RunResult result = PatchRun(job, view, cancel);
  detail::runningToken.store(nullptr);
  const RunMessage message = runMessage(result);
  view.showMessage(message.text, message.caption);
  return result;
}

}  // namespace quill::test
