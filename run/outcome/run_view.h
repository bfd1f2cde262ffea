#pragma once
// Where a patch run sends what it shows while it works: its status texts and its progress. The
// front end (the dialog, or the console) carries them out; the run's ending, its one message and
// the front end's own state around the run are the front end's business.
// Each operation has taken effect when it returns.

#include <string>

namespace quill {

class RunView {
 public:
  virtual ~RunView() = default;

  virtual void setStatusText(const std::string& text) = 0;
  virtual void resetProgress() = 0;
  virtual void setProgressRange(int maximum) = 0;
  virtual void stepProgress() = 0;
  // A question with Yes and No; true for Yes. Front ends that cannot ask answer No.
  virtual bool askYesNo(const std::string& question) = 0;
  // An in-place run is about to write the image itself: a cancel that comes later leaves it
  // partly patched. The run looks at its cancel request once more after this returns.
  virtual void imageWriteBegins() {}
};

}  // namespace quill
