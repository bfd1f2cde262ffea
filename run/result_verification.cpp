#include "run/result_verification.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include "image/sector_check.h"
#include "run/file_table_verdict.h"
#include "run/run_error.h"

namespace quill {
namespace {

constexpr std::size_t kBatchSectors = 64;
constexpr int kProgressSteps = 100;
// How often finish() looks at the checker's progress while it waits.
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

[[noreturn]] void notWhole(const std::string& what) { throw ReadBackError(what); }

std::uint64_t sectorsIn(const ImageFile::ByteRange& range) { return (range.end - range.begin) / kRawSectorSize; }

// Steps the view's progress up to `done` of `total`.
class ProgressSteps {
 public:
  ProgressSteps(RunView& view, std::uint64_t total) : view_(view), total_(total) {
    view_.resetProgress();
    view_.setProgressRange(kProgressSteps);
  }
  // Nothing to do is all done.
  void reach(std::uint64_t done) {
    const int target = total_ == 0 ? kProgressSteps : static_cast<int>(done * kProgressSteps / total_);
    for (; shown_ < target; ++shown_) view_.stepProgress();
  }

 private:
  RunView& view_;
  std::uint64_t total_;
  int shown_ = 0;
};

}  // namespace

void checkWrittenSectors(ImageFile& image, const std::vector<ImageFile::ByteRange>& written,
                         const platform::CancelToken& cancel, const std::function<void(std::uint64_t)>& afterBatch) {
  std::vector<std::uint8_t> batch(kBatchSectors * kRawSectorSize);
  for (const auto& range : written) {
    std::uint32_t sector = static_cast<std::uint32_t>(range.begin / kRawSectorSize);
    const std::uint32_t end = static_cast<std::uint32_t>(range.end / kRawSectorSize);
    image.seekToSector(sector);
    while (sector < end) {
      stopIfCancelled(cancel);
      const std::size_t count = std::min<std::size_t>(kBatchSectors, end - sector);
      const std::span<std::uint8_t> raw(batch.data(), count * kRawSectorSize);
      if (image.read(raw) != raw.size()) notWhole("it ends before sector " + std::to_string(end - 1) + ".");
      for (std::size_t i = 0; i < count; ++i) {
        const auto bytes = std::span<const std::uint8_t, kRawSectorSize>(raw.data() + i * kRawSectorSize, kRawSectorSize);
        const SectorVerdict verdict = checkSector(bytes, sector + static_cast<std::uint32_t>(i));
        if (verdict.kind != SectorKind::Form1 || !verdict.whole()) {
          notWhole("sector " + std::to_string(sector + i) + ": " +
                   std::string(verdict.kind == SectorKind::Form1 ? sectorFaultName(verdict.fault) : "not a Form 1 sector") +
                   ".");
        }
      }
      sector += static_cast<std::uint32_t>(count);
      if (afterBatch) afterBatch(count);
    }
  }
}

void verifyWrittenFileTable(ImageFile& image, const GameFileTable& table) {
  const GameFileTable readBack = readGameFileTable(image);
  if (readBack.toBytes() != table.toBytes()) notWhole("the game's file table differs from the one planned.");
  // And judged as every check judges a table, so the result is one that check and verify accept.
  const FileTableVerdict verdict = judgeFileTable(readBack, image.file().length() / kRawSectorSize);
  if (!verdict.sound()) notWhole("its file table says " + verdict.faults.front().text + ".");
}

void verifyWrittenSectors(ImageFile& copy, const std::vector<ImageFile::ByteRange>& written, const GameFileTable& table,
                          RunView& view, const platform::CancelToken& cancel) {
  std::uint64_t total = 0;
  for (const auto& range : written) total += sectorsIn(range);
  ProgressSteps progress(view, total);
  std::uint64_t done = 0;
  checkWrittenSectors(copy, written, cancel, [&](std::uint64_t sectors) { progress.reach(done += sectors); });
  verifyWrittenFileTable(copy, table);
}

WrittenSectorChecker::WrittenSectorChecker(ImageFile& written, const platform::CancelToken& cancel)
    : written_(written),
      image_(written.file().reopen(platform::OpenMode::ReadOnly)),
      cancel_(cancel),
      thread_([this] { work(); }) {
  try {
    written_.setWriteListener([this](const ImageFile::ByteRange& range) { check(range); });
  } catch (...) {
    stop();
    throw;
  }
}

WrittenSectorChecker::~WrittenSectorChecker() {
  written_.setWriteListener({});
  stop();
}

void WrittenSectorChecker::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void WrittenSectorChecker::rethrowFailure() {
  if (failure_) std::rethrow_exception(failure_);
}

void WrittenSectorChecker::check(const ImageFile::ByteRange& range) {
  if (sectorsIn(range) == 0) return;
  {
    std::lock_guard lock(mutex_);
    rethrowFailure();
    queue_.push_back(range);
    queuedSectors_ += sectorsIn(range);
  }
  changed_.notify_all();
}

void WrittenSectorChecker::work() {
  for (;;) {
    ImageFile::ByteRange range{};
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      range = queue_.front();
      queue_.pop_front();
    }
    try {
      checkWrittenSectors(image_, {range}, cancel_, [&](std::uint64_t sectors) {
        {
          std::lock_guard lock(mutex_);
          checkedSectors_ += sectors;
          if (stopping_) throw RunError(RunResultKind::Cancelled, "");  // given up: the run has ended
        }
        changed_.notify_all();
      });
    } catch (...) {
      {
        std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
        queue_.clear();
      }
      changed_.notify_all();
      return;
    }
  }
}

void WrittenSectorChecker::finish(RunView& view) {
  written_.setWriteListener({});
  std::unique_lock lock(mutex_);
  const std::uint64_t checkedBefore = checkedSectors_;
  const std::uint64_t left = queuedSectors_ - checkedSectors_;
  // The view is the run's: it is only called from this thread, without the lock.
  lock.unlock();
  ProgressSteps progress(view, left);
  lock.lock();
  for (;;) {
    rethrowFailure();
    if (checkedSectors_ == queuedSectors_) break;
    const std::uint64_t done = checkedSectors_ - checkedBefore;
    lock.unlock();
    progress.reach(done);
    stopIfCancelled(cancel_);
    lock.lock();
    changed_.wait_for(lock, kProgressInterval, [&] { return failure_ || checkedSectors_ == queuedSectors_; });
  }
  const std::uint64_t done = checkedSectors_ - checkedBefore;
  lock.unlock();
  progress.reach(done);
  stop();
  image_.close();
}

}  // namespace quill
