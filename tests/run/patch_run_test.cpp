#include "run/patch_run.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/fault_injection.h"
#include "support/patch_file_builder.h"
#include "support/recording_run_view.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

using test::RecordingRunView;
using test::TempDir;
using Calls = std::vector<std::string>;

Calls runWith(const std::filesystem::path& image, const std::filesystem::path& patch,
              RecordingRunView& view) {
  PatchRun(std::make_unique<PatchJob>(PatchJob{&view, image, patch}));
  return view.calls;
}

TEST(PatchRun, AnImageThatDoesNotOpenEndsWithItsMessageAndTheIdleControls) {
  TempDir dir;
  test::PatchFileBuilder::withOneChange().writeTo(dir.file("p.qpf"));
  RecordingRunView view;
  EXPECT_EQ(runWith(dir.file("missing.bin"), dir.file("p.qpf"), view),
            (Calls{"status Altering boot sectors", "busy on",
                   "message [Error] Cannot find or open original Iso.\n'" + dir.file("missing.bin").string() +
                       "': No such file or directory.",
                   "idle", "busy off"}));
}

TEST(PatchRun, APatchThatDoesNotLoadEndsWithItsMessageAndTheIdleControls) {
  TempDir dir;
  test::writeFileBytes(dir.file("image.bin"), std::vector<std::uint8_t>(2352, 0));
  RecordingRunView view;
  EXPECT_EQ(runWith(dir.file("image.bin"), dir.file("missing.qpf"), view),
            (Calls{"status Altering boot sectors", "busy on",
                   "message [Error] Cannot find or open patch file.\n'" + dir.file("missing.qpf").string() +
                       "': No such file or directory.",
                   "idle", "busy off"}));
}

TEST(PatchRun, AFileErrorInsideTheRunBecomesOneErrorMessageWithPathAndReason) {
  TempDir dir;
  test::writeFileBytes(dir.file("image.bin"), std::vector<std::uint8_t>(2352, 0));
  test::PatchFileBuilder::withOneChange().writeTo(dir.file("p.qpf"));
  platform::ScopedFaultHook hook(
      [](platform::FileOperation operation, const std::filesystem::path& path) -> std::optional<int> {
        if (operation == platform::FileOperation::Read && path.extension() == ".qpf") return EIO;
        return std::nullopt;
      });
  RecordingRunView view;
  const Calls calls = runWith(dir.file("image.bin"), dir.file("p.qpf"), view);
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[2], "message [Error] Cannot read '" + dir.file("p.qpf").string() +
                          "': Input/output error.");
  EXPECT_EQ(calls[3], "idle");
  EXPECT_EQ(calls[4], "busy off");
}

// A view whose operations throw, as a front end that went away might: the run still reaches
// its last steps and does not let anything escape the worker.
class FailingRunView : public RecordingRunView {
 public:
  void showMessage(const std::string& text, const std::optional<std::string>& caption) override {
    RecordingRunView::showMessage(text, caption);
    throw std::runtime_error("the window is gone");
  }
};

TEST(PatchRun, NothingEscapesTheWorker) {
  TempDir dir;
  FailingRunView view;
  EXPECT_NO_THROW(runWith(dir.file("a.bin"), dir.file("b.qpf"), view));
  EXPECT_EQ(view.calls.back(), "busy off");
}

}  // namespace
}  // namespace quill
