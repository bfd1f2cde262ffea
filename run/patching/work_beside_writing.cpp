/*
 * Runs a thread beside the run's writing that checks the sectors the run writes, copies given
 * unwritten ranges from the original, and starts write-back of what was written. The write
 * listener (check) and copyUnwritten queue work under mutex_; work() takes it and signals changed_
 * as counters move. A failure on the thread is stored and rethrown on the run's next call into
 * this object. finish waits until every queued sector is checked and every byte copied, showing
 * progress, then joins the thread and closes its handles.
 */
#include "run/patching/work_beside_writing.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

#include "run/outcome/progress_steps.h"
#include "run/checks/result_verification.h"
#include "run/outcome/run_error.h"

namespace quill {
namespace {

// How often finish() looks at the thread's progress while it waits.
constexpr auto kProgressInterval = std::chrono::milliseconds(50);
// The copies go this much at a time, so that a check that comes meanwhile waits little.
constexpr std::uint64_t kCopyPieceBytes = 4 * 1024 * 1024;

std::uint64_t sectorsIn(const ImageFile::ByteRange& range) { return (range.end - range.begin) / kRawSectorSize; }

bool meets(const ImageFile::ByteRange& range, const ByteRanges& others) {
  return std::any_of(others.begin(), others.end(), [&](const ImageFile::ByteRange& other) {
    return range.begin < other.end && other.begin < range.end;
  });
}

// The run has ended (failed or cancelled): the thread gives up what it was doing.
class GivenUp : public std::exception {};

}  // namespace

// image_ is a handle of its own from reopen, so the thread reads and writes without sharing the
// run's handle.
WorkBesideWriting::WorkBesideWriting(ImageFile& written, const platform::CancelToken& cancel,
                                     const platform::File* original)
    : written_(written),
      cancel_(cancel),
      // Copies write through it: then it must be a writing one.
      image_(written.file().reopen(original ? platform::OpenMode::ReadWriteExisting : platform::OpenMode::ReadOnly)),
      thread_() {
  if (original) original_.emplace(original->reopen(platform::OpenMode::ReadOnly));
  // The thread starts before the listener is set; if setting it throws, stop() joins the thread,
  // because a joinable std::thread destroyed during the throw would end the program.
  thread_ = std::thread([this] { work(); });
  try {
    written_.setWriteListener([this](const ImageFile::ByteRange& range) { check(range); });
  } catch (...) {
    stop();
    throw;
  }
}

WorkBesideWriting::~WorkBesideWriting() {
  // The listener goes first so that no check is queued while the thread is being stopped.
  written_.setWriteListener({});
  stop();
}

void WorkBesideWriting::stop() {
  // After a join the thread is no longer joinable, so finish() followed by the destructor joins it
  // only once.
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void WorkBesideWriting::rethrowFailure() {
  // It does not lock; every caller holds mutex_.
  if (failure_) std::rethrow_exception(failure_);
}

void WorkBesideWriting::throwIfFailed() {
  std::lock_guard lock(mutex_);
  rethrowFailure();
}

void WorkBesideWriting::check(const ImageFile::ByteRange& range) {
  if (meets(range, copied_)) throw std::logic_error("a write of the run reached bytes copied beside it");
  // sectorsIn rounds down, so a range shorter than one sector is neither checked nor written back.
  if (sectorsIn(range) == 0) return;
  {
    std::lock_guard lock(mutex_);
    rethrowFailure();
    // A write that continues the last one waiting is checked with it.
    if (!checks_.empty() && checks_.back().end == range.begin) {
      checks_.back().end = range.end;
    } else {
      checks_.push_back(range);
    }
    if (!writeBackDue_.empty() && writeBackDue_.back().end == range.begin) {
      writeBackDue_.back().end = range.end;
    } else {
      writeBackDue_.push_back(range);
    }
    // A running total; finish() compares it with checkedSectors_ to know when every check is done.
    queuedSectors_ += sectorsIn(range);
  }
  changed_.notify_all();
}

void WorkBesideWriting::copyUnwritten(const ImageFile::ByteRange& range) {
  if (!original_) throw std::logic_error("nothing to copy from");
  if (range.begin >= range.end) return;
  if (meets(range, copied_) || meets(range, written_.writtenRanges())) {
    throw std::logic_error("bytes copied beside the writing that were written or copied already");
  }
  {
    std::lock_guard lock(mutex_);
    rethrowFailure();
    copies_.push_back(range);
    // Lowered only once a piece has been copied, so finishCopies waits for the whole range.
    copyBytesLeft_ += range.end - range.begin;
  }
  copied_.push_back(range);
  changed_.notify_all();
}

void WorkBesideWriting::work() {
  for (;;) {
    ImageFile::ByteRange range{};
    bool isCheck = false;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !checks_.empty() || !copies_.empty(); });
      if (stopping_) return;
      // Checks go before copies, so a check waits for at most one copy piece of kCopyPieceBytes.
      isCheck = !checks_.empty();
      if (isCheck) {
        range = checks_.front();
        checks_.pop_front();
      } else {
        ImageFile::ByteRange& next = copies_.front();
        // Example: a 10 MiB copy goes as pieces of 4, 4 and 2 MiB, the front entry's begin moving
        // up each time until it is popped.
        range = {next.begin, std::min(next.end, next.begin + kCopyPieceBytes)};
        next.begin = range.end;
        if (next.begin == next.end) copies_.pop_front();
      }
    }
    try {
      startDueWriteBack();
      if (isCheck) {
        checkRange(range);
      } else {
        copyPiece(range);
      }
    } catch (const GivenUp&) {
      return;
    } catch (...) {
      {
        std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
        // The queues are emptied and the waiters woken; waitUntil and the next check or
        // copyUnwritten then rethrow the failure.
        checks_.clear();
        copies_.clear();
      }
      changed_.notify_all();
      return;
    }
  }
}

void WorkBesideWriting::startDueWriteBack() {
  std::vector<ImageFile::ByteRange> due;
  {
    std::lock_guard lock(mutex_);
    due.swap(writeBackDue_);
  }
  for (const auto& range : due) image_.file().startWriteBack(range.begin, range.end - range.begin);
}

void WorkBesideWriting::checkRange(const ImageFile::ByteRange& range) {
  checkWrittenSectors(image_, {range}, cancel_, [&](std::uint64_t sectors) {
    {
      std::lock_guard lock(mutex_);
      checkedSectors_ += sectors;
      // Thrown from within checkWrittenSectors's callback, it cuts a long check short once stop()
      // has been asked for.
      if (stopping_) throw GivenUp();
    }
    changed_.notify_all();
    // What was written meanwhile goes on its way to the disk, however far the check lags.
    startDueWriteBack();
  });
}

void WorkBesideWriting::copyPiece(const ImageFile::ByteRange& piece) {
  stopIfCancelled(cancel_);
  image_.file().copyRangeFrom(*original_, piece.begin, piece.end - piece.begin, [&] {
    std::lock_guard lock(mutex_);
    if (stopping_) throw GivenUp();
  });
  image_.file().startWriteBack(piece.begin, piece.end - piece.begin);
  {
    std::lock_guard lock(mutex_);
    copyBytesLeft_ -= piece.end - piece.begin;
  }
  changed_.notify_all();
}

template <typename Done>
void WorkBesideWriting::waitUntil(std::unique_lock<std::mutex>& lock, Done&& done,
                                  const std::function<void()>& meanwhile) {
  for (;;) {
    // Called and left with the lock held; meanwhile() and the cancel check run without it, so that
    // the thread can move on.
    rethrowFailure();
    if (done()) return;
    lock.unlock();
    if (meanwhile) meanwhile();
    stopIfCancelled(cancel_);
    lock.lock();
    // Wakes at the latest after kProgressInterval, so progress and cancelling are looked at at
    // least that often.
    changed_.wait_for(lock, kProgressInterval, [&] { return failure_ || done(); });
  }
}

void WorkBesideWriting::finishCopies() {
  std::unique_lock lock(mutex_);
  waitUntil(lock, [&] { return copyBytesLeft_ == 0; }, {});
}

void WorkBesideWriting::finish(RunView& view) {
  // With the listener gone, queuedSectors_ stops growing, so the target below is fixed.
  written_.setWriteListener({});
  std::unique_lock lock(mutex_);
  const std::uint64_t checkedBefore = checkedSectors_;
  // Example: 500 sectors queued and 200 checked gives a progress of 300 steps, with `done` counted
  // from 0.
  const std::uint64_t left = queuedSectors_ - checkedSectors_;
  // The view is the run's: it is only called from this thread, without the lock.
  lock.unlock();
  ProgressSteps progress(view, left);
  lock.lock();
  std::uint64_t done = 0;
  waitUntil(
      lock,
      [&] {
        done = checkedSectors_ - checkedBefore;
        return checkedSectors_ == queuedSectors_ && copyBytesLeft_ == 0;
      },
      [&] { progress.reach(done); });
  lock.unlock();
  // The last `done` is computed by the predicate after meanwhile() has run, so progress is brought
  // to it here.
  progress.reach(done);
  // The thread uses image_ and original_, so it is joined before they are closed.
  stop();
  image_.close();
  if (original_) original_->close();
}

}  // namespace quill
