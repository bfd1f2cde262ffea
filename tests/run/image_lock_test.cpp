// The lock a run takes is on the file the image's path names: a run whose image was replaced (by
// another run's rename) between its open and its lock refuses, and never reads or writes the old,
// unlinked file or the new one.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "platform/fault_injection.h"
#include "run/patching/patch_run.h"
#include "run/outcome/run_result.h"
#include "support/image_inspection.h"
#include "support/patch_file_builder.h"
#include "support/recording_run_view.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

namespace fs = std::filesystem;

TEST(ImageLock, AnImageReplacedBeforeTheLockIsTakenIsRefusedAsInUse) {
  for (RunMode mode : {RunMode::Replace, RunMode::InPlace}) {
    SCOPED_TRACE(mode == RunMode::Replace ? "replace" : "in place");
    test::TempDir dir;
    const fs::path image = dir.file("image.bin");
    const fs::path other = dir.file("other run's result.bin");
    test::writeSyntheticImage(image);
    test::writeSyntheticImage(other);
    const test::FileDigest replacement = test::digestFile(other);
    test::PatchFileBuilder::withOneChange().writeTo(dir.file("p.qpf"));

    // Just before the lock: another run renames its result over the image.
    std::atomic<bool> tried{false};
    std::atomic<bool> replaced{false};
    platform::ScopedFaultHook hook([&](platform::FileOperation operation, const fs::path& path) -> std::optional<int> {
      if (operation == platform::FileOperation::Lock && path.filename() == image.filename() && !tried.exchange(true)) {
        std::error_code error;
        fs::rename(other, image, error);
        replaced = !error;
      }
      return std::nullopt;
    });
    test::RecordingRunView view;
    const RunResult result = test::runPatch(view, PatchJob{image, dir.file("p.qpf"), mode});

    ASSERT_TRUE(tried);
#ifdef _WIN32
    // A file the run holds open cannot be replaced on Windows: the race cannot happen, and the
    // run goes on with the image it opened.
    EXPECT_FALSE(replaced);
    EXPECT_TRUE(result.completed()) << view.messages.at(0);
    EXPECT_EQ(test::digestFile(other), replacement);
    continue;
#endif
    EXPECT_TRUE(replaced);
    EXPECT_FALSE(result.completed());
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_NE(view.messages[0].find(kImageInUseMessage), std::string::npos) << view.messages[0];
    EXPECT_EQ(test::digestFile(image), replacement) << "the file that took the image's name was changed";
  }
}

}  // namespace
}  // namespace quill
