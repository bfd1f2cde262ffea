#pragma once
// Before a working copy replaces the image, everything the run wrote into it is read back and
// judged: every written sector whole (sync, its own address, subheader, EDC and parity), and the
// game's file table as it was planned. The reads come from the system's page cache as a rule, not
// from the medium: this checks what the run wrote (its encoding and its places), not what the
// disk keeps.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "image/image_file.h"
#include "platform/cancel_token.h"
#include "run/game_file_table.h"
#include "run/run_error.h"
#include "run/run_view.h"

namespace quill {

// What was written did not read back as it was written. Whether the image is unchanged depends
// on where the run wrote: its message leaves that to the run.
class ReadBackError : public RunError {
 public:
  explicit ReadBackError(const std::string& what)
      : RunError(RunResultKind::InternalError, "The patched image did not read back as it was written: " + what) {}
};

// Reads back the sectors of `written` (whole sectors) and judges each one; `afterBatch` is called
// with the number of sectors of each batch once it is judged. Throws RunError (InternalError)
// naming the first sector that is not whole; the image's own errors pass through.
void checkWrittenSectors(ImageFile& image, const std::vector<ImageFile::ByteRange>& written,
                         const platform::CancelToken& cancel, const std::function<void(std::uint64_t)>& afterBatch);

// Throws RunError (InternalError) when the game's file table read back differs from `table`, or
// is one that the checks would not accept.
void verifyWrittenFileTable(ImageFile& image, const GameFileTable& table);

// Both, the sectors with the view's progress: throws RunError (InternalError) naming the first
// sector that is not whole, or a file table that differs from `table`.
void verifyWrittenSectors(ImageFile& copy, const std::vector<ImageFile::ByteRange>& written, const GameFileTable& table,
                          RunView& view, const platform::CancelToken& cancel);

// The read-back check on a thread of its own, beside the writing: from its making until finish(),
// each range written through `written` is read back through a second handle on the same file (its
// own position) and judged while the run writes the next. Its first failure stops the run at the
// run's next write, or at finish(). Destroying it stops the thread and waits for it; what was not
// judged yet is left so.
class WrittenSectorChecker {
 public:
  WrittenSectorChecker(ImageFile& written, const platform::CancelToken& cancel);
  ~WrittenSectorChecker();
  WrittenSectorChecker(const WrittenSectorChecker&) = delete;
  WrittenSectorChecker& operator=(const WrittenSectorChecker&) = delete;

  // Waits until every written range is judged, with the view's progress, and closes the second
  // handle; later writes are not checked. Throws the checker's first failure, or RunError
  // (Cancelled).
  void finish(RunView& view);

 private:
  // Queues a written range of whole sectors. Throws the checker's first failure, if it has one.
  void check(const ImageFile::ByteRange& range);
  void work();
  void stop();            // the thread, once: what is queued is left
  void rethrowFailure();  // with mutex_ held

  ImageFile& written_;
  ImageFile image_;  // the second handle, only used by the thread
  const platform::CancelToken& cancel_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ImageFile::ByteRange> queue_;
  std::uint64_t queuedSectors_ = 0;
  std::uint64_t checkedSectors_ = 0;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: started once everything it uses is made
};

}  // namespace quill
