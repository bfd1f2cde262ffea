#pragma once
// A run's second thread, beside the writing of its working copy (the replace run) or of the image
// itself (the in-place run, where it only reads). It has a small queue of tasks: check a range
// just written (read back through a handle of its own, from the page cache as a rule, and judged
// sector by sector), and, for the replace run, copy a range of the image that no stage writes
// into the working copy. Checks go first, while what they read is fresh; the copies go a
// few MiB at a time whenever no check waits, in the order they were queued.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "image/image_file.h"
#include "platform/cancel_token.h"
#include "run/outcome/run_view.h"
#include "run/patching/sectors_left_alone.h"

namespace quill {

class WorkBesideWriting {
 public:
  // From its making until finish(), each range written through `written` is queued for checking.
  // With `original`, ranges of it can be queued for copying into `written` (copyUnwritten).
  WorkBesideWriting(ImageFile& written, const platform::CancelToken& cancel,
                    const platform::File* original = nullptr);
  // Stops the thread and waits for it; what was not done yet is left so.
  ~WorkBesideWriting();
  WorkBesideWriting(const WorkBesideWriting&) = delete;
  WorkBesideWriting& operator=(const WorkBesideWriting&) = delete;

  // Queues the copy of `range` of the original into the same place of `written`: bytes that no
  // write of the run reaches any more. The thread's first failure is thrown here, and
  // std::logic_error for a range that was written or queued already (the copy and the writing
  // must never meet).
  void copyUnwritten(const ImageFile::ByteRange& range);
  // Every range queued for copying, sorted and merged.
  ByteRanges copiedRanges() const { return mergedRanges(copied_); }

  // Throws the thread's first failure, if it has one: for the run's own long work meanwhile.
  void throwIfFailed();

  // Waits until every queued copy is done. Throws the thread's first failure, or RunError
  // (Cancelled).
  void finishCopies();

  // Waits until everything queued is done and every written range judged, with the view's
  // progress over the checks, and closes the thread's handles; later writes are not checked.
  // Throws the thread's first failure, or RunError (Cancelled).
  void finish(RunView& view);

 private:
  // Queues a written range of whole sectors. Throws the thread's first failure, if it has one.
  void check(const ImageFile::ByteRange& range);
  void work();
  void checkRange(const ImageFile::ByteRange& range);
  // Asks the system to start writing to the disk what was written since the last time: as soon as
  // possible, not all at once when the run syncs at its end, nor only once it is checked.
  void startDueWriteBack();
  void copyPiece(const ImageFile::ByteRange& piece);
  void stop();            // the thread, once: what is queued is left
  void rethrowFailure();  // with mutex_ held
  // Waits, with mutex_ held in `lock`, until `done` holds; throws the first failure, or
  // RunError (Cancelled).
  template <typename Done>
  void waitUntil(std::unique_lock<std::mutex>& lock, Done&& done, const std::function<void()>& meanwhile);

  ImageFile& written_;
  const platform::CancelToken& cancel_;
  ImageFile image_;                         // the second handle on `written`, only used by the thread
  std::optional<platform::File> original_;  // the thread's own handle on the original
  ByteRanges copied_;                       // the run's thread's record of what it queued for copying
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ImageFile::ByteRange> checks_;
  std::vector<ImageFile::ByteRange> writeBackDue_;  // written, not yet on its way to the disk
  std::deque<ImageFile::ByteRange> copies_;
  std::uint64_t queuedSectors_ = 0;
  std::uint64_t checkedSectors_ = 0;
  std::uint64_t copyBytesLeft_ = 0;  // queued and not yet copied, the piece in hand included
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: started once everything it uses is made
};

}  // namespace quill
