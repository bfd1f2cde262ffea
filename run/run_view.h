#pragma once
// What a patch run needs of its front end: the dialog's controls, or the console.
// Each operation has taken effect when it returns; showMessage returns once the user has seen it.

#include <optional>
#include <string>

namespace quill {

class RunView {
 public:
  virtual ~RunView() = default;

  virtual void setStatusText(const std::string& text) = 0;
  virtual void setBusy(bool busy) = 0;
  virtual void resetProgress() = 0;
  virtual void setProgressRange(int maximum) = 0;
  virtual void stepProgress() = 0;
  // With no caption the message carries the application's title.
  virtual void showMessage(const std::string& text, const std::optional<std::string>& caption) = 0;
  virtual void restoreIdleControls() = 0;
  // A question with Yes and No; true for Yes. Front ends that cannot ask answer No.
  virtual bool askYesNo(const std::string& question) = 0;
};

}  // namespace quill
