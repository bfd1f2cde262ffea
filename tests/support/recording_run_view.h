#pragma once
// A RunView that records every operation in order, as text, for tests to compare.

#include <optional>
#include <string>
#include <vector>

#include "run/run_view.h"

namespace quill::test {

class RecordingRunView : public RunView {
 public:
  void setStatusText(const std::string& text) override { calls.push_back("status " + text); }
  void setBusy(bool busy) override { calls.push_back(busy ? "busy on" : "busy off"); }
  void resetProgress() override {
    position = 0;
    ++resets;
  }
  void setProgressRange(int maximum) override { calls.push_back("range " + std::to_string(maximum)); range = maximum; }
  void stepProgress() override { ++position; ++steps; }
  void showMessage(const std::string& text, const std::optional<std::string>& caption) override {
    calls.push_back("message [" + caption.value_or("<title>") + "] " + text);
    messages.push_back(text);
  }
  void restoreIdleControls() override { calls.push_back("idle"); }
  bool askYesNo(const std::string& question) override {
    calls.push_back("ask " + question);
    return answer;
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

}  // namespace quill::test
