// How a run that stopped keeps its cause: a failed file operation's code decides whether a
// filesystem was full, whatever its text says, and an exception nobody expected is named.

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_error.h"
#include "platform/path_text.h"
#include "run/patching/patch_run.h"
#include "run/outcome/run_result.h"
#include "support/recording_run_view.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

TEST(RunCause, AFullFilesystemIsToldByTheCodeNotTheText) {
  test::TempDir dir;
  const std::filesystem::path copy = dir.file("image.bin.quillmere-copy");
  struct Case {
    const char* name;
    platform::FileError error;
    bool outOfRoom;
  };
  std::vector<Case> cases = {
      {"ENOSPC with the system's text", platform::FileError("write to", copy, ENOSPC), true},
      {"ENOSPC with a text of our own", platform::FileError("write to", copy, ENOSPC, "the disk took 12 of 80 bytes"),
       true},
      {"an I/O error that reads as a full disk",
       platform::FileError("write to", copy, EIO, std::generic_category().message(ENOSPC)), false},
      {"a failure found by the program that reads as a full disk",
       platform::FileError("write to", copy, std::generic_category().message(ENOSPC)), false},
  };
#ifdef EDQUOT
  cases.push_back({"EDQUOT: the user's quota used up", platform::FileError("write to", copy, EDQUOT), true});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = fileErrorResult(c.error);
    EXPECT_EQ(result.kind, RunResultKind::FileError);
    EXPECT_EQ(result.error, c.error.systemCode());
    EXPECT_EQ(result.outOfRoom(), c.outOfRoom);
    const std::string text = runMessage(result).text;
    const std::string first = "Cannot write to '" + platform::pathText(copy) + "': " + c.error.reason() + ".";
    EXPECT_EQ(text.substr(0, first.size()), first);
    // The advice about room ("The image is unchanged. ... has no room ...") comes only with a full
    // filesystem, and only while the image is unchanged.
    EXPECT_EQ(text.find("\nThe image is unchanged.") != std::string::npos, c.outOfRoom) << text;
    EXPECT_EQ(text.find("no room") != std::string::npos, c.outOfRoom) << text;
    RunResult written = result;
    written.imageWritten = true;
    EXPECT_EQ(runMessage(written).text.find("no room"), std::string::npos);
  }
}

// A view whose first status line fails as a front end that has gone away might.
template <typename Thrown>
class FailingRunView : public test::RecordingRunView {
 public:
  explicit FailingRunView(Thrown thrown) : thrown_(std::move(thrown)) {}
  void setStatusText(const std::string&) override { throw thrown_; }

 private:
  Thrown thrown_;
};

TEST(RunCause, AnExceptionNobodyExpectedIsNamedOnASecondLine) {
  test::TempDir dir;
  const PatchJob job{.imagePath = dir.file("image.bin"), .patchPath = dir.file("patch.qpf")};
  platform::CancelToken cancel;
  {
    FailingRunView view(std::length_error("the status line is gone"));
    const RunResult result = PatchRun(job, view, cancel);
    EXPECT_EQ(result.kind, RunResultKind::InternalError);
    EXPECT_EQ(runMessage(result).text, "The run stopped unexpectedly.\nstd::length_error: the status line is gone");
  }
  {
    FailingRunView view(42);
    const RunResult result = PatchRun(job, view, cancel);
    EXPECT_EQ(result.kind, RunResultKind::InternalError);
    EXPECT_EQ(runMessage(result).text, "The run stopped unexpectedly.\nunknown exception");
  }
}

}  // namespace
}  // namespace quill
