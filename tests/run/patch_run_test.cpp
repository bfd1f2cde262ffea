/*
 * Checks how a patch run ends when its files or its view fail, and when it is cancelled before it
 * starts. runWith hands a PatchJob to test::runPatch and returns the calls the RecordingRunView
 * took down, in order, so most tests compare that whole sequence: the status text first, then one
 * error message with the path and the system's reason. ScopedFaultHook makes chosen file
 * operations fail with a given errno while it is in scope. The last two tests call PatchRun
 * directly with their own CancelToken, to see the RunResult for a view that throws and for a
 * cancel requested in advance.
 */
#include "run/patching/patch_run.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/cancel_token.h"
#include "platform/fault_injection.h"
#include "support/image_inspection.h"
#include "support/patch_file_builder.h"
#include "support/recording_run_view.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

using test::RecordingRunView;
using test::TempDir;
using Calls = std::vector<std::string>;

// The RunResult is dropped: these tests judge a run only by what the view was told.
Calls runWith(const std::filesystem::path& image, const std::filesystem::path& patch,
              RecordingRunView& view) {
  test::runPatch(view, PatchJob{image, patch});
  return view.calls;
}

TEST(PatchRun, AnImageThatDoesNotOpenEndsWithItsMessageAndTheIdleControls) {
  TempDir dir;
  // The patch is written and loadable, so the missing image is the only thing that can end the
  // run.
  test::PatchFileBuilder::withOneChange().writeTo(dir.file("p.qpf"));
  RecordingRunView view;
  EXPECT_EQ(runWith(dir.file("missing.bin"), dir.file("p.qpf"), view),
            (Calls{"status Altering boot sectors",
                   "message [Error] Cannot find or open original Iso.\n'" + dir.file("missing.bin").string() +
                       "': No such file or directory."}));
}

TEST(PatchRun, APatchThatDoesNotLoadEndsWithItsMessageAndTheIdleControls) {
  TempDir dir;
  // One raw sector of zeros opens as an image, so the expected failure comes from the patch path
  // instead.
  test::writeFileBytes(dir.file("image.bin"), std::vector<std::uint8_t>(2352, 0));
  RecordingRunView view;
  EXPECT_EQ(runWith(dir.file("image.bin"), dir.file("missing.qpf"), view),
            (Calls{"status Altering boot sectors",
                   "message [Error] Cannot find or open patch file.\n'" + dir.file("missing.qpf").string() +
                       "': No such file or directory."}));
}

TEST(PatchRun, AFileErrorInsideTheRunBecomesOneErrorMessageWithPathAndReason) {
  TempDir dir;
  test::writeFileBytes(dir.file("image.bin"), std::vector<std::uint8_t>(2352, 0));
  test::PatchFileBuilder::withOneChange().writeTo(dir.file("p.qpf"));
  platform::ScopedFaultHook hook(
      [](platform::FileOperation operation, const std::filesystem::path& path) -> std::optional<int> {
        // Only reads of the .qpf file fail; returning nullopt lets every other operation go ahead.
        if (operation == platform::FileOperation::Read && path.extension() == ".qpf") return EIO;
        return std::nullopt;
      });
  RecordingRunView view;
  const Calls calls = runWith(dir.file("image.bin"), dir.file("p.qpf"), view);
  // Two calls: the status text and a single error message.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], "message [Error] Cannot read '" + dir.file("p.qpf").string() +
                          "': Input/output error.");
}

// The reason comes from the open that failed, not from a second open that may succeed.
TEST(PatchRun, APatchThatFailsToOpenOnceIsReportedWithThatOpensReason) {
  TempDir dir;
  test::writeFileBytes(dir.file("image.bin"), std::vector<std::uint8_t>(2352, 0));
  test::PatchFileBuilder().writeTo(dir.file("p.qpf"));
  int patchOpens = 0;
  platform::ScopedFaultHook hook(
      [&](platform::FileOperation operation, const std::filesystem::path& path) -> std::optional<int> {
        // The counter rises on every open of the patch, but only the first gets EIO; a second open
        // would succeed and bring a different reason, and the check on patchOpens below shows
        // there was none.
        if (operation == platform::FileOperation::Open && path.extension() == ".qpf" && ++patchOpens == 1) return EIO;
        return std::nullopt;
      });
  RecordingRunView view;
  const Calls calls = runWith(dir.file("image.bin"), dir.file("p.qpf"), view);
  EXPECT_EQ(calls.back(), "message [Error] Cannot find or open patch file.\n'" + dir.file("p.qpf").string() +
                              "': Input/output error.");
  EXPECT_EQ(patchOpens, 1);
}

// A view whose operations throw, as a front end that went away might: the run still ends with
// its result and does not let anything escape the worker.
class FailingRunView : public RecordingRunView {
 public:
  void setStatusText(const std::string& text) override {
    RecordingRunView::setStatusText(text);
    // The call is recorded before the throw, so view.calls still shows that the run reached its
    // first status.
    throw std::runtime_error("the window is gone");
  }
};

TEST(PatchRun, NothingEscapesTheWorker) {
  TempDir dir;
  FailingRunView view;
  platform::CancelToken cancel;
  RunResult result;
  // The run throws at its first status, before it reports anything about a.bin or b.qpf, which
  // were never made.
  EXPECT_NO_THROW(result = PatchRun(PatchJob{dir.file("a.bin"), dir.file("b.qpf")}, view, cancel));
  EXPECT_EQ(result.kind, RunResultKind::InternalError);
  EXPECT_EQ(view.calls, Calls{"status Altering boot sectors"});
}

// A request made before the run starts is not lost: the run stops before it writes anything.
TEST(PatchRun, ACancelRequestedBeforeTheRunStopsItBeforeAnyWrite) {
  TempDir dir;
  const test::SyntheticImage image = test::writeSyntheticImage(dir.file("image.bin"));
  test::PatchFileBuilder::withOneChange().writeTo(dir.file("p.qpf"));
  const test::FileDigest before = test::digestFile(image.path);
  for (RunMode mode : {RunMode::Replace, RunMode::InPlace}) {
    SCOPED_TRACE(mode == RunMode::Replace ? "replace" : "in place");
    RecordingRunView view;
    platform::CancelToken cancel;
    // The request is made before PatchRun is called, and both run modes must honour it.
    cancel.request();
    const RunResult result = PatchRun(PatchJob{image.path, dir.file("p.qpf"), mode}, view, cancel);
    EXPECT_EQ(result.kind, RunResultKind::Cancelled);
    EXPECT_FALSE(result.imageWritten);
    EXPECT_EQ(test::digestFile(image.path), before);
  }
}

}  // namespace
}  // namespace quill
