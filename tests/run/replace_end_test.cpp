// The replace run's end as one step, and what it judges before its first write: the unpatched
// image's second name (a failed rename takes it away again; a filesystem without hard links is
// refused up front; the leftover of a killed run is removed first), a failure after the rename
// reported as a patched image, and free space measured before anything is allocated.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/file.h"
#include "run/patching/patch_run.h"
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

class ReplaceEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeSyntheticImage(imagePath);
    test::PatchFileBuilder::withOneChange().writeTo(patchPath);
    before = test::digestFile(imagePath);
  }

  test::RecordingRunView run(bool keepOriginal) {
    test::RecordingRunView view;
    result = test::runPatch(view, PatchJob{imagePath, patchPath, RunMode::Replace, keepOriginal});
    return view;
  }

  // Nothing but the test's own files in the folder: no working copy, no second name.
  std::vector<std::string> folderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir dir;
  test::ScopedTmpdir tmpdir{dir.file("tmp")};
  fs::path imagePath = dir.file("image.bin");
  fs::path patchPath = dir.file("patch.qpf");
  fs::path keptPath = dir.file("image.orig.bin");
  test::FileDigest before{};
  RunResult result;
  const std::vector<std::string> untouched{"image.bin", "patch.qpf", "tmp"};
};

TEST_F(ReplaceEnd, AFailedRenameTakesTheSecondNameAwayAgainAndARetrySucceeds) {
  {
    platform::ScopedFaultHook hook([](FileOperation operation, const fs::path&) -> std::optional<int> {
      return operation == FileOperation::Rename ? std::optional<int>(EIO) : std::nullopt;
    });
    const auto view = run(true);
    EXPECT_EQ(result.kind, RunResultKind::FileError);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_NE(view.messages[0].find("Input/output error"), std::string::npos) << view.messages[0];
  }
  EXPECT_EQ(test::digestFile(imagePath), before);
  EXPECT_EQ(folderNames(), untouched);
  const auto retry = run(true);
  EXPECT_TRUE(result.completed()) << retry.messages.at(0);
  EXPECT_EQ(test::digestFile(keptPath), before);
}

TEST_F(ReplaceEnd, AFailureAfterTheRenameSaysTheImageIsPatched) {
  int syncs = 0;
  platform::ScopedFaultHook syncFails([&](FileOperation operation, const fs::path& path) -> std::optional<int> {
    // The folder's sync comes after the rename; the copy's own syncs come before.
    if (operation == FileOperation::Sync && path == dir.path()) return ++syncs, std::optional<int>(EIO);
    return std::nullopt;
  });
  const auto view = run(false);
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(result.kind, RunResultKind::PatchedUnconfirmed);
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].find("The image is patched, but the run could not confirm"), 0u) << view.messages[0];
  EXPECT_EQ(view.messages[0].find("partly patched"), std::string::npos) << view.messages[0];
  EXPECT_NE(test::digestFile(imagePath), before);
}

TEST_F(ReplaceEnd, KeepOriginalWithoutHardLinksIsRefusedBeforeTheFirstWrite) {
  platform::ScopedFaultHook hook([](FileOperation operation, const fs::path&) -> std::optional<int> {
    return operation == FileOperation::Link ? std::optional<int>(EPERM) : std::nullopt;
  });
  const auto view = run(true);
  EXPECT_EQ(result.kind, RunResultKind::Refused);
  EXPECT_FALSE(result.imageWritten);
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_NE(view.messages[0].find("cannot give a file a second name (Operation not permitted). The image is unchanged."),
            std::string::npos)
      << view.messages[0];
  EXPECT_EQ(test::digestFile(imagePath), before);
  EXPECT_EQ(folderNames(), untouched);
}

TEST_F(ReplaceEnd, TheSecondNameLeftByAKilledRunIsRemovedBeforeKeepOriginalIsJudged) {
  fs::create_hard_link(imagePath, keptPath);  // a run killed between the link and the rename
  const auto view = run(true);
  EXPECT_TRUE(result.completed()) << view.messages.at(0);
  EXPECT_NE(std::find(view.calls.begin(), view.calls.end(),
                      "status Removed the leftover of an interrupted run: image.orig.bin"),
            view.calls.end());
  EXPECT_EQ(test::digestFile(keptPath), before);

  // A file of the user's own under that name is never removed.
  fs::path other = dir.file("other.bin");
  test::writeSyntheticImage(other);
  fs::path otherKept = dir.file("other.orig.bin");
  test::writeFileBytes(otherKept, std::vector<std::uint8_t>{1, 2, 3});
  test::RecordingRunView view2;
  result = test::runPatch(view2, PatchJob{other, patchPath, RunMode::Replace, true});
  EXPECT_EQ(result.kind, RunResultKind::Refused);
  EXPECT_EQ(test::readFileBytes(otherKept), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(ReplaceEnd, FreeSpaceIsMeasuredBeforeTheCopyTakesAnyRoom) {
  std::vector<FileOperation> order;
  {
    platform::ScopedFaultHook hook([&](FileOperation operation, const fs::path&) -> std::optional<int> {
      if (operation == FileOperation::FreeSpace || operation == FileOperation::Resize) order.push_back(operation);
      return std::nullopt;
    });
    ASSERT_EQ(run(false).messages, std::vector<std::string>{"Operation complete."});
  }
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), FileOperation::FreeSpace);

  // No room: refused with the image unchanged, and a full disk mid-run says the same.
  test::writeSyntheticImage(imagePath);
  before = test::digestFile(imagePath);
  for (const FileOperation full : {FileOperation::FreeSpace, FileOperation::Write}) {
    platform::ScopedFaultHook hook([&](FileOperation operation, const fs::path& path) -> std::optional<int> {
      return operation == full && path.filename() != "image.bin" ? std::optional<int>(ENOSPC) : std::nullopt;
    });
    const auto view = run(false);
    EXPECT_FALSE(result.imageWritten);
    ASSERT_EQ(view.messages.size(), 1u);
    if (full == FileOperation::FreeSpace) {
      EXPECT_EQ(result.kind, RunResultKind::NoRoomForCopy);
    } else {
      EXPECT_TRUE(result.outOfRoom());
      EXPECT_NE(view.messages[0].find("The image is unchanged. There is no room for a working copy beside it"),
                std::string::npos)
          << view.messages[0];
    }
    EXPECT_EQ(test::digestFile(imagePath), before);
    EXPECT_EQ(folderNames(), untouched);
  }
}

}  // namespace
}  // namespace quill
