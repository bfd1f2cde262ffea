// The read-back check beside the writing: what it judges, and that a failure or a cancel that
// comes while it and the writing both work stops the replace run with the image unchanged and
// nothing left beside it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "image/sector_encoder.h"
#include "image/sector_writer.h"
#include "platform/fault_injection.h"
#include "run/checks/result_verification.h"
#include "run/outcome/run_error.h"
#include "run/patching/work_beside_writing.h"
#include "support/image_inspection.h"
#include "support/patch_file_builder.h"
#include "support/recording_run_view.h"
#include "support/scoped_tmpdir.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using platform::FileOperation;

constexpr std::uint32_t kImageSectors = 64;

std::vector<std::uint8_t> pattern(std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

// Writes a raw sector where the image stands.
void writeRaw(ImageFile& image, std::uint32_t sector, const SectorBytes& bytes) {
  image.seekToSector(sector);
  image.write(bytes);
}

// Changes one byte of a sector the run wrote, through the run's own writes.
void changeWrittenByte(ImageFile& image, std::uint32_t sector, std::size_t offset) {
  SectorBytes bytes{};
  image.seekToSector(sector);
  ASSERT_EQ(image.read(bytes), bytes.size());
  bytes[offset] ^= 0x40;
  writeRaw(image, sector, bytes);
}

struct CheckerCase {
  const char* name;
  // Writes what the checker sees after three good runs of sectors.
  std::function<void(ImageFile&)> write;
  const char* fault;  // what the failure says after "The patched image did not read back as it was written: "
};

TEST(WorkBesideWriting, JudgesEverySectorWrittenWhileItWorks) {
  const std::vector<CheckerCase> cases = {
      {"OnlyWholeSectors", [](ImageFile&) {}, nullptr},
      {"NotAForm1Sector",
       [](ImageFile& image) {
         SectorBytes garbage;
         garbage.fill(0xAB);
         writeRaw(image, 40, garbage);
       },
       "sector 40: not a Form 1 sector."},
      {"AWholeSectorAtAnotherAddress",
       [](ImageFile& image) {
         SectorBytes sector;
         const auto data = pattern(kUserDataSize);
         encodeSector(sector, std::span<const std::uint8_t, kUserDataSize>(data.data(), kUserDataSize), 99, kSubmodeData);
         writeRaw(image, 41, sector);
       },
       "sector 41: "},
      // A whole sector of the run with one byte changed, for each part that must be judged.
      {"OneParityByteChanged", [](ImageFile& image) { changeWrittenByte(image, 30, kEccQOffset + 50); },
       "sector 30: bad ECC parity."},
      {"OnePByteChanged", [](ImageFile& image) { changeWrittenByte(image, 52, kEccPOffset + 3); },
       "sector 52: bad ECC parity."},
      {"OneEdcByteChanged", [](ImageFile& image) { changeWrittenByte(image, 14, kEdcOffset + 2); },
       "sector 14: bad EDC."},
      {"OneUserDataByteChanged", [](ImageFile& image) { changeWrittenByte(image, 55, kUserDataOffset + 1000); },
       "sector 55: bad EDC."},
      {"SubheaderCopiesDiffer", [](ImageFile& image) { changeWrittenByte(image, 56, kSubheaderOffset + 4 + 2); },
       "sector 56: the two copies of the subheader differ."},
      {"AWholeSectorMarkedForm2",
       [](ImageFile& image) {
         SectorBytes sector;
         const auto data = pattern(kUserDataSize);
         encodeSector(sector, std::span<const std::uint8_t, kUserDataSize>(data.data(), kUserDataSize), 57, 0x28);
         writeRaw(image, 57, sector);
       },
       "sector 57: not a Form 1 sector."},
      {"AGoodSectorOverwrittenByABadOne",
       [](ImageFile& image) {
         SectorBytes zeros{};
         writeRaw(image, 12, zeros);
       },
       "sector 12: not a Form 1 sector."},
  };
  for (const CheckerCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::writeFileBytes(dir.file("image.bin"), std::vector<std::uint8_t>(kImageSectors * kRawSectorSize));
    ImageFile image(dir.file("image.bin"));
    const platform::CancelToken cancel;
    test::RecordingRunView view;
    WorkBesideWriting checker(image, cancel);
    writeBufferAsSectors(image, 10, pattern(5 * kUserDataSize + 100));
    writeBufferAsSectors(image, 30, pattern(kUserDataSize));
    writeBufferAsSectors(image, 50, pattern(12 * kUserDataSize));
    c.write(image);
    if (!c.fault) {
      EXPECT_NO_THROW(checker.finish(view));
      EXPECT_EQ(view.range, 100);
      EXPECT_EQ(view.position, 100) << "the progress reaches its end";
      continue;
    }
    try {
      checker.finish(view);
      ADD_FAILURE() << "finish did not report the bad sector";
    } catch (const RunError& error) {
      EXPECT_EQ(error.kind(), RunResultKind::InternalError);
      const std::string expected = std::string("The patched image did not read back as it was written: ") + c.fault;
      EXPECT_EQ(std::string(error.what()).rfind(expected, 0), 0u) << error.what();
    }
  }
}

// Given up with work still queued (the run failed elsewhere): it stops without waiting for the
// rest, and writes after it are no longer handed to it.
TEST(WorkBesideWriting, GoesWithWorkQueuedAndLeavesTheWriterAlone) {
  test::TempDir dir;
  test::writeFileBytes(dir.file("image.bin"), std::vector<std::uint8_t>(kImageSectors * kRawSectorSize));
  ImageFile image(dir.file("image.bin"));
  const platform::CancelToken cancel;
  {
    WorkBesideWriting checker(image, cancel);
    for (int i = 0; i < 20; ++i) writeBufferAsSectors(image, 0, pattern(kImageSectors * kUserDataSize));
  }
  SectorBytes garbage;
  garbage.fill(0xCD);
  EXPECT_NO_THROW(writeRaw(image, 3, garbage));
}

// --- The replace run with the check beside its writing ------------------------------------------

bool isReplacementCopy(const fs::path& path) { return path.filename().string().rfind(".image.bin.quillmere-", 0) == 0; }

// A release-like image and a one-change patch in a folder of their own, with TMPDIR inside it.
struct ReleaseInAFolder {
  ReleaseInAFolder() {
    test::writeSyntheticImage(image);
    test::PatchFileBuilder::withOneChange().writeTo(patch);
    before = test::digestFile(image);
  }

  // The run failed or was cancelled before it wrote the image: the image is as it was, and the
  // folder and TMPDIR hold nothing the run made.
  void expectUnchangedWithNothingBeside(const RunResult& result) const {
    EXPECT_FALSE(result.imageWritten);
    EXPECT_EQ(test::digestFile(image), before);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"image.bin", "patch.qpf", "tmp"}));
    EXPECT_TRUE(test::isEmptyFolder(tmp));
  }

  test::TempDir dir;
  fs::path tmp = dir.file("tmp");
  test::ScopedTmpdir tmpdir{tmp};
  fs::path image = dir.file("image.bin");
  fs::path patch = dir.file("patch.qpf");
  test::FileDigest before{};
};

struct BesideCase {
  const char* name;
  int atRead;  // the working copy's read (the checker's, while the game files are written) it happens at
  bool cancel;  // a cancel there; otherwise the read fails with EIO
};

TEST(WorkBesideWriting, AFailureOrCancelBesideTheWritingLeavesTheImageAndNothingElse) {
  const std::vector<BesideCase> cases = {
      {"ReadFailsAtTheFirstCheck", 1, false},
      {"ReadFailsWhileGameFilesAreWritten", 6, false},
      {"CancelWhileGameFilesAreWritten", 6, true},
  };
  for (const BesideCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ReleaseInAFolder release;
    const fs::path& image = release.image;
    const fs::path& patch = release.patch;

    std::atomic<int> reads{0};
    std::atomic<int> writesWhenStruck{-1};
    std::atomic<int> writes{0};
    platform::ScopedFaultHook hook([&](FileOperation operation, const fs::path& path) -> std::optional<int> {
      if (!isReplacementCopy(path)) return std::nullopt;
      if (operation == FileOperation::Write) ++writes;
      if (operation != FileOperation::Read || ++reads != c.atRead) return std::nullopt;
      writesWhenStruck = writes.load();
      if (c.cancel) {
        test::cancelRunningRun();
        return std::nullopt;
      }
      return EIO;
    });
    test::RecordingRunView view;
    const RunResult result = test::runPatch(view, PatchJob{image, patch, RunMode::Replace, false});

    // The check reads what was written just before: it struck while the run was writing.
    ASSERT_GE(writesWhenStruck.load(), c.atRead) << "the check did not read the working copy as the run wrote it";
    ASSERT_EQ(view.messages.size(), 1u);
    if (c.cancel) {
      EXPECT_EQ(result.kind, RunResultKind::Cancelled);
      EXPECT_EQ(view.messages[0], "Cancelled. The image is unchanged.");
    } else {
      EXPECT_EQ(result.kind, RunResultKind::FileError) << view.messages[0];
      EXPECT_EQ(result.reason, std::generic_category().message(EIO));
      EXPECT_TRUE(isReplacementCopy(result.path)) << result.path;
    }
    release.expectUnchangedWithNothingBeside(result);
  }
}

// --- The copy of what no stage writes, beside the writing ----------------------------------------

// Waits, a bounded time, until `done` holds; false if it never did.
bool waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

struct CopyCase {
  const char* name;
  int error;  // the copy fails with it; 0: the run is cancelled there instead
};

TEST(WorkBesideWriting, AFailureOrCancelOfTheCopyBesideTheWritingLeavesTheImageAndNothingElse) {
  constexpr int kWritesBeforeTheCopy = 2;
  const std::vector<CopyCase> cases = {
      {"CopyFails", EIO},
      {"DiskFullWhileCopying", ENOSPC},
      {"CancelWhileCopying", 0},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ReleaseInAFolder release;
    const fs::path& image = release.image;
    const fs::path& patch = release.patch;

    // How many writes into its working copy a whole run makes, on a copy of the image.
    const fs::path copyOfImage = release.dir.file("copy.bin");
    fs::copy_file(image, copyOfImage);
    std::atomic<int> wholeRunWrites{0};
    {
      platform::ScopedFaultHook counting([&](FileOperation operation, const fs::path& path) -> std::optional<int> {
        if (operation == FileOperation::Write && path.filename().string().rfind(".copy.bin.quillmere-", 0) == 0) {
          ++wholeRunWrites;
        }
        return std::nullopt;
      });
      test::RecordingRunView counted;
      ASSERT_EQ(test::runPatch(counted, PatchJob{copyOfImage, patch, RunMode::Replace, false}).kind,
                RunResultKind::Completed);
    }
    fs::remove(copyOfImage);

    // The copy on the second thread strikes once the writing is under way; the writing waits for
    // the strike after a few writes more, then goes on.
    const std::thread::id runThread = std::this_thread::get_id();
    std::atomic<int> writes{0};
    std::atomic<bool> struck{false};
    std::atomic<bool> struckWhileWriting{false};
    RunResult result;
    test::RecordingRunView view;
    {
      platform::ScopedFaultHook hook([&](FileOperation operation, const fs::path& path) -> std::optional<int> {
        if (!isReplacementCopy(path)) return std::nullopt;
        if (operation == FileOperation::Write && ++writes == kWritesBeforeTheCopy + 1) {
          waitFor([&] { return struck.load(); });
        }
        // The run's own thread asks for a clone (a Copy too) before it writes.
        if (operation != FileOperation::Copy || std::this_thread::get_id() == runThread || struck) return std::nullopt;
        struckWhileWriting = waitFor([&] { return writes >= kWritesBeforeTheCopy; });
        struck = true;
        if (c.error == 0) {
          test::cancelRunningRun();
          return std::nullopt;
        }
        return c.error;
      });
      result = test::runPatch(view, PatchJob{image, patch, RunMode::Replace, false});
    }

    ASSERT_TRUE(struck.load()) << "nothing was copied beside the writing";
    EXPECT_TRUE(struckWhileWriting.load());
    EXPECT_LT(writes.load(), wholeRunWrites.load()) << "the run went on writing to its end";
    ASSERT_EQ(view.messages.size(), 1u);
    if (c.error == 0) {
      EXPECT_EQ(result.kind, RunResultKind::Cancelled);
      EXPECT_EQ(view.messages[0], "Cancelled. The image is unchanged.");
    } else {
      EXPECT_EQ(result.kind, RunResultKind::FileError) << view.messages[0];
      EXPECT_EQ(result.reason, std::generic_category().message(c.error));
      EXPECT_EQ(result.outOfRoom(), c.error == ENOSPC);
      EXPECT_TRUE(isReplacementCopy(result.path)) << result.path;
    }
    release.expectUnchangedWithNothingBeside(result);
  }
}

}  // namespace
}  // namespace quill
