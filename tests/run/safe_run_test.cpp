// What the replace run and the in-place run promise: the same result to the byte; an image left as
// it was by everything that stops a run before its result is in place (a refusal, a cancel, a
// damaged entry); nothing left behind; and the leftover of a killed run removed by the next.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "platform/cancellation.h"
#include "platform/fault_injection.h"
#include "platform/file.h"
#include "run/checks/image_verification.h"
#include "run/patching/patch_run.h"
#ifdef _WIN32
#include "platform/win32/console_events.h"
#include "support/access_rights.h"
#endif
#include "support/entry_builder.h"
#include "support/huffman_encoder.h"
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

class SafeRun : public ::testing::Test {
 public:
  test::RecordingRunView run(RunMode mode, const fs::path& image, bool keepOriginal = false) {
    test::RecordingRunView view;
    result = test::runPatch(view, PatchJob{image, patchPath, mode, keepOriginal});
    return view;
  }

  // Everything in the folder but the files a test made itself.
  std::set<std::string> strayFiles() const {
    std::set<std::string> stray;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (!made.count(name)) stray.insert(name);
    }
    return stray;
  }

  test::TempDir dir;
  fs::path tmp = dir.file("tmp");
  test::ScopedTmpdir tmpdir{tmp};
  fs::path imagePath = dir.file("image.bin");
  fs::path patchPath = dir.file("patch.qpf");
  std::set<std::string> made{"tmp", "image.bin", "patch.qpf"};
  RunResult result;
};

// --- The two modes give the same image ----------------------------------------------------------

struct ImageCase {
  const char* name;
  std::function<void(test::SyntheticImageOptions&)> options;
  std::function<test::PatchFileBuilder()> patch;
};

std::vector<std::uint8_t> text(std::size_t length, const char* pattern) {
  std::vector<std::uint8_t> bytes(length);
  const std::string p(pattern);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(p[i % p.size()]);
  return bytes;
}

const std::vector<ImageCase> kImageCases = {
    {"DefaultPatch", [](test::SyntheticImageOptions&) {}, [] { return test::PatchFileBuilder::withOneChange(); }},
    {"FilesThatGrowShrinkAndEmpty",
     [](test::SyntheticImageOptions& options) {
       options.sizes[3] = 0;
       options.sizes[4] = kMaxPatchedFileSize + 1;  // copied unchanged, streamed
       options.sizes[5] = 5000;
     },
     [] {
       return test::PatchFileBuilder()
           .entry(0, test::wholeFileEntry(static_cast<std::int32_t>(kExecutableSize), {{7, {1, 2, 3}}}))
           .entry(patchEntryForGameFile(5), test::wholeFileEntry(12000, {{11990, {9, 9}}}))
           .entry(patchEntryForGameFile(6), test::wholeFileEntry(10, {}))
           .entry(patchEntryForGameFile(7), test::wholeFileEntry(0, {}))
           .entry(patchEntryForGameFile(200), test::wholeFileEntry(-1, {{0, {'x'}}}));
     }},
    // The last file of each group shrinks: the old sectors after it are copied beside the writing
    // once it is written.
    {"GroupsThatShrink",
     [](test::SyntheticImageOptions& options) {
       options.sizes[kFirstStayingFile - 1] = 9000;
       options.sizes[kGameFileCount - 1] = 9000;
     },
     [] {
       return test::PatchFileBuilder::withOneChange()
           .entry(patchEntryForGameFile(kFirstStayingFile - 1), test::wholeFileEntry(10, {}))
           .entry(patchEntryForGameFile(kGameFileCount - 1), test::wholeFileEntry(10, {}));
     }},
    {"LongReadme", [](test::SyntheticImageOptions&) {},
     [] { return test::PatchFileBuilder::withOneChange().readme(20000, test::encodeBlock(text(20000, "%PDF long "))); }},
};

TEST_F(SafeRun, TheReplaceRunWritesTheBytesOfTheInPlaceRun) {
  for (const ImageCase& c : kImageCases) {
    SCOPED_TRACE(c.name);
    test::SyntheticImageOptions options;
    c.options(options);
    test::writeSyntheticImage(imagePath, options);
    const fs::path inPlaceImage = dir.file("in-place.bin");
    // Removed first: MinGW's copy_file refuses to overwrite even when told to.
    fs::remove(inPlaceImage);
    fs::copy_file(imagePath, inPlaceImage);
    c.patch().writeTo(patchPath);

    ASSERT_EQ(run(RunMode::Replace, imagePath).messages, std::vector<std::string>{"Operation complete."});
    ASSERT_EQ(run(RunMode::InPlace, inPlaceImage).messages, std::vector<std::string>{"Operation complete."});
    EXPECT_EQ(test::digestFile(imagePath), test::digestFile(inPlaceImage));

    ImageFile patched(imagePath, ImageAccess::ReadOnly);
    const ImageVerification verification = verifyImage(patched);
    EXPECT_TRUE(verification.whole()) << (verification.faults.empty() ? "" : verification.faults[0]);
  }
}

// --- Refusals before anything is written ---------------------------------------------------------

struct RefusalCase {
  const char* name;
  RunResultKind kind;
  // Makes the case's files ready, after the release and the patch exist; gives the hook.
  std::function<platform::FaultHook(SafeRun& test, const fs::path& image, const fs::path& patch)> prepare;
  bool keepOriginal;
  const char* messageStart;
};

TEST_F(SafeRun, RefusalsLeaveTheImageAsItWasAndNothingBeside) {
  const std::vector<RefusalCase> cases = {
      {"CutShort", RunResultKind::Refused,
       [](SafeRun&, const fs::path& image, const fs::path&) {
         fs::resize_file(image, 949 * kRawSectorSize);
         return platform::FaultHook{};
       },
       false, "The image '"},
      {"PatchIsTheImage", RunResultKind::Refused,
       [](SafeRun&, const fs::path& image, const fs::path& patch) {
         fs::remove(patch);
         fs::create_hard_link(image, patch);
         return platform::FaultHook{};
       },
       false, "The patch file '"},
      {"KeptNameTaken", RunResultKind::Refused,
       [](SafeRun& t, const fs::path&, const fs::path&) {
         test::writeFileBytes(t.dir.file("image.orig.bin"), std::vector<std::uint8_t>{1});
         t.made.insert("image.orig.bin");
         return platform::FaultHook{};
       },
       true, "'"},
      {"NoRoom", RunResultKind::NoRoomForCopy,
       [](SafeRun&, const fs::path&, const fs::path&) {
         return platform::FaultHook([](FileOperation operation, const fs::path&) -> std::optional<int> {
           return operation == FileOperation::FreeSpace ? std::optional(ENOSPC) : std::nullopt;
         });
       },
       false, "There is not enough free space"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(imagePath);
    fs::remove(patchPath);  // a hard link to the image, after one case
    test::writeSyntheticImage(imagePath);
    test::PatchFileBuilder::withOneChange().writeTo(patchPath);
    platform::ScopedFaultHook hook(c.prepare(*this, imagePath, patchPath));
    const test::FileDigest before = test::digestFile(imagePath);
    const auto view = run(RunMode::Replace, imagePath, c.keepOriginal);
    EXPECT_EQ(result.kind, c.kind);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].rfind(c.messageStart, 0), 0u) << view.messages[0];
    EXPECT_EQ(test::digestFile(imagePath), before);
    EXPECT_EQ(strayFiles(), std::set<std::string>{});
  }
}

// --- Cancelled runs -----------------------------------------------------------------------------

struct CancelCase {
  const char* name;
  RunMode mode;
  // Asks for the cancel at this point of the run.
  std::function<bool(FileOperation operation, const fs::path& path, int& seen)> at;
  bool imageWritten;
};

bool isReplacementCopy(const fs::path& path) { return path.filename().string().rfind(".image.bin.quillmere-", 0) == 0; }

TEST_F(SafeRun, ACancelStopsTheRunInGoodOrder) {
  const std::vector<CancelCase> cases = {
      {"ReplaceWhilePatchingGameFiles", RunMode::Replace,
       [](FileOperation operation, const fs::path& path, int& seen) {
         return operation == FileOperation::Write && isReplacementCopy(path) && ++seen == 300;
       },
       false},
      {"ReplaceWhileVerifying", RunMode::Replace,
       [](FileOperation operation, const fs::path& path, int&) {
         return operation == FileOperation::Sync && isReplacementCopy(path);
       },
       false},
      {"InPlaceWhileExtracting", RunMode::InPlace,
       [](FileOperation operation, const fs::path& path, int& seen) {
         return operation == FileOperation::Write && path.filename() == "prepared.dat" && ++seen == 100;
       },
       false},
      {"InPlaceWhileReinserting", RunMode::InPlace,
       [](FileOperation operation, const fs::path& path, int& seen) {
         // Read only while the image is written, one piece at a time.
         return operation == FileOperation::Read && path.filename() == "prepared.dat" && ++seen == 100;
       },
       true},
  };
  for (const CancelCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeSyntheticImage(imagePath);
    test::PatchFileBuilder::withOneChange()
        // The last game file changes: a run stopped among the game files has not written it yet.
        .entry(patchEntryForGameFile(1143),
               test::wholeFileEntry(test::SyntheticImageOptions::smallGameFileSizes()[1143], {{0, {'y'}}}))
        .writeTo(patchPath);
    const test::FileDigest before = test::digestFile(imagePath);
    int seen = 0;
    bool armed = true;
    platform::ScopedFaultHook hook([&](FileOperation operation, const fs::path& path) -> std::optional<int> {
      if (armed && c.at(operation, path, seen)) test::cancelRunningRun();
      return std::nullopt;
    });
    const auto view = run(c.mode, imagePath);
    EXPECT_EQ(result.kind, RunResultKind::Cancelled);
    EXPECT_EQ(result.imageWritten, c.imageWritten);
    ASSERT_EQ(view.messages.size(), 1u);
    if (c.imageWritten) {
      // Stopped in the middle of the image's writes: the next run finishes from what was prepared.
      EXPECT_EQ(view.messages[0].rfind("Cancelled.\n\nThe image is now partly patched. Patch it again", 0), 0u)
          << view.messages[0];
      armed = false;
      EXPECT_EQ(run(c.mode, imagePath).messages.size(), 1u);
      EXPECT_TRUE(result.completed()) << runMessage(result).text;
    } else {
      EXPECT_EQ(view.messages[0], "Cancelled. The image is unchanged.");
      EXPECT_EQ(test::digestFile(imagePath), before);
    }
    EXPECT_EQ(strayFiles(), std::set<std::string>{});
    EXPECT_TRUE(test::isEmptyFolder(tmp));
  }
}

#ifdef _WIN32
// Closing the console window: Windows ends the process once the console handler returns, so the
// handler stops the run and returns only after the run has ended, its image unchanged and its
// working copy gone. The system's call of the handler comes on a thread of its own, mid-run.
TEST_F(SafeRun, ClosingTheConsoleStopsTheRunBeforeTheProcessEnds) {
  test::writeSyntheticImage(imagePath);
  test::PatchFileBuilder::withOneChange()
      .entry(patchEntryForGameFile(50), test::wholeFileEntry(-1, {{0, {'y'}}}))
      .writeTo(patchPath);
  const test::FileDigest before = test::digestFile(imagePath);
  platform::CancelToken cancel;
  std::atomic<bool> runEnded{false};
  std::atomic<bool> runEndedBeforeTheHandlerReturned{false};
  std::once_flag closing;
  std::thread system;
  {
    platform::CancelOnSignals cancelOnSignals(cancel);
    int seen = 0;
    const platform::ScopedFaultHook hook([&](FileOperation operation, const fs::path& path) -> std::optional<int> {
      if (operation == FileOperation::Write && isReplacementCopy(path) && ++seen == 300) {
        std::call_once(closing, [&] {
          system = std::thread([&] {
            platform::win32::onConsoleEvent(CTRL_CLOSE_EVENT);
            runEndedBeforeTheHandlerReturned = runEnded.load();
          });
          while (!cancel.requested()) std::this_thread::yield();
        });
      }
      return std::nullopt;
    });
    test::RecordingRunView view;
    result = PatchRun(PatchJob{imagePath, patchPath, RunMode::Replace, false}, view, cancel);
    runEnded = true;
  }
  ASSERT_TRUE(system.joinable()) << "the run never reached the write where the console closes";
  system.join();
  EXPECT_TRUE(runEndedBeforeTheHandlerReturned);
  EXPECT_EQ(result.kind, RunResultKind::Cancelled);
  EXPECT_EQ(test::digestFile(imagePath), before);
  EXPECT_EQ(strayFiles(), std::set<std::string>{});
  EXPECT_TRUE(test::isEmptyFolder(tmp));
}
#endif

// --- A damaged entry found only when it is applied -----------------------------------------------

TEST_F(SafeRun, AnEntryFoundDamagedWhileApplyingItLeavesTheImageInBothModes) {
  for (RunMode mode : {RunMode::Replace, RunMode::InPlace}) {
    SCOPED_TRACE(mode == RunMode::Replace ? "replace" : "in place");
    const test::SyntheticImage image = test::writeSyntheticImage(imagePath);
    // Its header and leaf table are sound; its record reaches past the new file.
    const std::int32_t size = image.table[300].size;
    test::PatchFileBuilder()
        .entry(patchEntryForGameFile(300), test::wholeFileEntry(size, {{static_cast<std::uint32_t>(size), {1, 2}}}))
        .writeTo(patchPath);
    const test::FileDigest before = test::digestFile(imagePath);
    const auto view = run(mode, imagePath);
    EXPECT_EQ(result.kind, RunResultKind::PatchDamaged) << view.messages.at(0);
    EXPECT_FALSE(result.imageWritten);
    EXPECT_EQ(test::digestFile(imagePath), before);
    EXPECT_EQ(strayFiles(), std::set<std::string>{});
    EXPECT_TRUE(test::isEmptyFolder(tmp));
  }
}

// --- Leftovers, links and the kept original -------------------------------------------------------

TEST_F(SafeRun, TheNextRunRemovesTheLeftoverOfAKilledRunButNotACopyInUse) {
  test::writeSyntheticImage(imagePath);
  test::PatchFileBuilder::withOneChange().writeTo(patchPath);
  const fs::path killed = dir.file(".image.bin.quillmere-Kq3xZ1");
  const fs::path inUse = dir.file(".image.bin.quillmere-Ab12Cd");
  const fs::path otherImage = dir.file(".other.bin.quillmere-Zz99Yy");
  for (const auto& path : {killed, inUse, otherImage}) test::writeFileBytes(path, std::vector<std::uint8_t>(10, 0));
  platform::File holder(inUse, platform::OpenMode::ReadOnly);
  ASSERT_TRUE(holder.tryLockExclusive());
  made.insert({inUse.filename().string(), otherImage.filename().string()});

  const auto view = run(RunMode::Replace, imagePath);
  EXPECT_EQ(view.messages, std::vector<std::string>{"Operation complete."});
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(inUse));
  EXPECT_TRUE(fs::exists(otherImage)) << "another image's working copy is not this run's business";
  EXPECT_NE(std::find(view.calls.begin(), view.calls.end(),
                      "status Removed the leftover of an interrupted run: .image.bin.quillmere-Kq3xZ1"),
            view.calls.end());
  EXPECT_EQ(strayFiles(), std::set<std::string>{});
}

TEST_F(SafeRun, KeepOriginalKeepsTheUnpatchedBytesUnderASecondName) {
  test::writeSyntheticImage(imagePath);
  fs::permissions(imagePath, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  test::PatchFileBuilder::withOneChange().writeTo(patchPath);
  const test::FileDigest before = test::digestFile(imagePath);
  ASSERT_EQ(run(RunMode::Replace, imagePath, true).messages,
            std::vector<std::string>{"Operation complete.\nThe unpatched image is kept as '" +
                                     dir.file("image.orig.bin").string() + "'."});
  EXPECT_EQ(test::digestFile(dir.file("image.orig.bin")), before);
  EXPECT_NE(test::digestFile(imagePath), before);
#ifndef _WIN32  // Windows has no mode bits: its access list is compared below
  EXPECT_EQ(fs::status(imagePath).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
      << "the patched image keeps the original's mode";
#endif
}

#ifdef _WIN32
// The working copy is private while the run writes it; the patched image has the rights the
// image had, whether the folder gave them or the image had a list of its own.
TEST_F(SafeRun, ThePatchedImageKeepsTheOriginalsAccessList) {
  test::PatchFileBuilder::withOneChange().writeTo(patchPath);
  for (const char* accessList : {"D:P(A;;FA;;;%USER%)(A;;FR;;;WD)", "D:AI(A;;FA;;;%USER%)(A;;FR;;;BU)"}) {
    test::writeSyntheticImage(imagePath);
    test::setAccessList(imagePath, accessList);
    const std::string before = test::accessRightsText(imagePath);
    ASSERT_EQ(run(RunMode::Replace, imagePath).messages, std::vector<std::string>{"Operation complete."});
    EXPECT_EQ(test::accessRightsText(imagePath), before) << accessList;
    EXPECT_EQ(strayFiles(), std::set<std::string>{});
    fs::remove(imagePath);
  }
}
#endif

TEST_F(SafeRun, AnImageGivenByALinkIsReplacedWhereTheLinkPoints) {
  test::writeSyntheticImage(imagePath);
  test::PatchFileBuilder::withOneChange().writeTo(patchPath);
  const fs::path link = dir.file("link.bin");
  std::error_code linkError;
  fs::create_symlink(imagePath, link, linkError);
  // Windows lets only privileged users make symbolic links, and Wine's runtime makes none.
  if (linkError) GTEST_SKIP() << "cannot make a symbolic link here: " << linkError.message();
  made.insert("link.bin");
  const test::FileDigest before = test::digestFile(imagePath);
  ASSERT_EQ(run(RunMode::Replace, link).messages, std::vector<std::string>{"Operation complete."});
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_NE(test::digestFile(imagePath), before);
  EXPECT_EQ(strayFiles(), std::set<std::string>{});
}

}  // namespace
}  // namespace quill
