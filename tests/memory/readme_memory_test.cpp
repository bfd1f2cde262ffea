// A crafted patch whose README states 256 MiB from ten bytes of patch (one leaf, no stream) cannot push a run's memory up with it: the README is unpacked a piece at a
// time straight to where it goes, the prepared data of an in-place run or the working copy of a
// replace run. Every allocation of this binary is counted (it replaces the global allocator, which
// is why it is a binary of its own), and the run's peak stays far under 64 MiB.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "image/sector_layout.h"
#include "patch/huffman_decoder.h"
#include "run/disc/disc_layout.h"
#include "run/patching/patch_run.h"
#include "support/huffman_encoder.h"
#include "support/image_inspection.h"
#include "support/patch_file_builder.h"
#include "support/recording_run_view.h"
#include "support/scoped_tmpdir.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace {

// Bytes held through operator new now, and the most held since the last resetPeak().
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

// Each block carries its size in front of it, so that a delete without one knows what it frees.
constexpr std::size_t kHeaderSize = alignof(std::max_align_t);

void* countedAllocation(std::size_t size) {
  void* block = std::malloc(size + kHeaderSize);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::size_t now = liveBytes.fetch_add(size) + size;
  for (std::size_t peak = peakBytes.load(); now > peak && !peakBytes.compare_exchange_weak(peak, now);) {
  }
  return static_cast<unsigned char*>(block) + kHeaderSize;
}

void countedRelease(void* pointer) noexcept {
  if (pointer == nullptr) return;
  void* block = static_cast<unsigned char*>(pointer) - kHeaderSize;
  liveBytes.fetch_sub(*static_cast<std::size_t*>(block));
  std::free(block);
}

std::size_t resetPeak() {
  const std::size_t now = liveBytes.load();
  peakBytes.store(now);
  return now;
}

}  // namespace

void* operator new(std::size_t size) { return countedAllocation(size); }
void* operator new[](std::size_t size) { return countedAllocation(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return countedAllocation(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* pointer) noexcept { countedRelease(pointer); }
void operator delete[](void* pointer) noexcept { countedRelease(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { countedRelease(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { countedRelease(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { countedRelease(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { countedRelease(pointer); }

namespace quill {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr const char* kStateVariable = "LOCALAPPDATA";
#else
constexpr const char* kStateVariable = "XDG_STATE_HOME";
#endif

constexpr std::size_t kMemoryBound = 64 * 1024 * 1024;
constexpr std::uint8_t kReadmeByte = 'R';

TEST(ReadmeMemory, TheCountingAllocatorSeesALargeBuffer) {
  const std::size_t before = resetPeak();
  { std::vector<std::uint8_t> held(kMemoryBound); }
  EXPECT_GE(peakBytes.load() - before, kMemoryBound);
}

TEST(ReadmeMemory, AReadmeOfHundredsOfMegabytesIsWrittenWithinBoundedMemory) {
  constexpr std::int32_t kStatedLength = 256 * 1024 * 1024;
  test::TempDir dir;
  test::ScopedTmpdir tmpdir{dir.file("tmp")};
  test::ScopedEnvironment state{kStateVariable, dir.file("state").string()};
  const fs::path patchPath = dir.file("patch.qpf");
  test::PatchFileBuilder::withOneChange()
      .readme(static_cast<std::uint32_t>(kStatedLength), test::rawBlock(kStatedLength, {{1, kReadmeByte}}))
      .writeTo(patchPath);
  const std::uint64_t patchSize = fs::file_size(patchPath);
  const std::uint32_t lastSector = kReadmeSector + static_cast<std::uint32_t>(kStatedLength / kUserDataSize) - 1;
  const std::vector<std::uint8_t> readmeSector(kUserDataSize, kReadmeByte);

  for (const RunMode mode : {RunMode::InPlace, RunMode::Replace}) {
    SCOPED_TRACE(mode == RunMode::InPlace ? "in place" : "replace");
    const fs::path imagePath = dir.file("image.bin");
    fs::remove(imagePath);
    test::writeSyntheticImage(imagePath);
    test::RecordingRunView view;
    const std::size_t before = resetPeak();
    const RunResult result = test::runPatch(view, PatchJob{imagePath, patchPath, mode});
    const std::size_t peak = peakBytes.load() - before;
    ASSERT_TRUE(result.completed()) << runMessage(result).text;
    EXPECT_LT(peak, kMemoryBound + patchSize) << "bytes held at the peak of the run";
    // The README's sectors hold what the block states, the last one ending the record.
    EXPECT_EQ(test::readRawSectorAt(imagePath, kReadmeSector), test::expectedSector(readmeSector, kReadmeSector, 0x08));
    EXPECT_EQ(test::readRawSectorAt(imagePath, lastSector), test::expectedSector(readmeSector, lastSector, 0x89));
    EXPECT_EQ(fs::file_size(imagePath), std::uint64_t{lastSector + 1} * kRawSectorSize);
  }
}

}  // namespace
}  // namespace quill
