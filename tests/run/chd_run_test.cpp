// The CHD run: a stand-in chdman (its "CHD" is the raw image itself) for the endings a real
// chdman cannot be made to give on demand (cancel, failure, absence, a killed run's leftovers),
// and the real chdman, where installed, for one round trip on the small sample image.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>

#include "platform/file.h"
#include "platform/fault_injection.h"
#include "run/source/chdman.h"
#include "run/patching/patch_run.h"
#include "support/folder_access.h"
#include "support/image_inspection.h"
#include "support/recording_run_view.h"
#include "support/sample_release.h"
#include "support/scoped_tmpdir.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
const fs::path kStandIn = QUILL_STAND_IN_CHDMAN;

// Asks for a cancel when the run shows `stage`.
class CancellingView : public test::RecordingRunView {
 public:
  explicit CancellingView(std::string stage) : stage_(std::move(stage)) {}
  void setStatusText(const std::string& text) override {
    RecordingRunView::setStatusText(text);
    if (text == stage_) test::cancelRunningRun();
  }

 private:
  std::string stage_;
};

class ChdRun : public ::testing::Test {
 public:
  ChdRun() {
    const auto sample = test::writeSampleRelease(dir.file("sample"));
    fs::rename(sample.image.path, chdPath);
    fs::rename(sample.patchPath, patchPath);
    fs::remove_all(dir.file("sample"));
  }

  RunResult run(test::RecordingRunView& view, bool keepOriginal = false) {
    return test::runPatch(view, PatchJob{chdPath, patchPath, RunMode::Replace, keepOriginal});
  }

  // What the plain run makes of the same image: the CHD's CD once patched.
  test::FileDigest plainResult() {
    test::TempDir plain;
    const auto sample = test::writeSampleRelease(plain.path());
    test::RecordingRunView view;
    EXPECT_TRUE(test::runPatch(view, PatchJob{sample.image.path, sample.patchPath}).completed());
    return test::digestFile(sample.image.path);
  }

  std::set<std::string> namesIn(const fs::path& folder) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }

  test::TempDir dir;
  fs::path tmp = dir.file("tmp");
  test::ScopedTmpdir tmpdir{tmp};
  test::ScopedEnvironment path{"PATH", kStandIn.parent_path().string()};
  fs::path chdPath = dir.file("Tarnveil (Disc 1).chd");
  fs::path patchPath = dir.file("patch.qpf");
  const std::set<std::string> made{"tmp", "Tarnveil (Disc 1).chd", "patch.qpf"};
};

TEST_F(ChdRun, PatchesTheCdInsideAndReplacesTheChdOnlyWhenItIsWhole) {
  // The CD written out is the run's own, thrown away if the run stops: its in-place stages keep no
  // journal, which would only call a CD nobody sees partly patched.
  std::atomic<int> journals{0};
  platform::ScopedFaultHook hook([&](platform::FileOperation operation, const fs::path& file) -> std::optional<int> {
    if (operation == platform::FileOperation::Create && file.extension() == ".journal") ++journals;
    return std::nullopt;
  });
  test::RecordingRunView view;
  const RunResult result = run(view, true);
  ASSERT_TRUE(result.completed()) << view.messages.back();
  EXPECT_EQ(journals.load(), 0);
  EXPECT_EQ(test::digestFile(chdPath), plainResult());
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"tmp", "Tarnveil (Disc 1).chd", "Tarnveil (Disc 1).orig.chd",
                                                        "patch.qpf"}));
  EXPECT_TRUE(namesIn(tmp).empty());
  std::vector<std::string> statuses;
  for (const std::string& call : view.calls) {
    if (call.starts_with("status ")) statuses.push_back(call.substr(7));
  }
  EXPECT_EQ(statuses, (std::vector<std::string>{"Altering boot sectors", "Extracting the CHD image",
                                                 "Altering boot sectors", "Patching game files",
                                                 "Reinserting patched files", "Verifying the patched image",
                                                 "Compressing the patched image", "Verifying the patched image",
                                                 "Operation complete"}));
  EXPECT_EQ(view.messages.back(), "Operation complete.\nThe unpatched image is kept as '" +
                                     dir.file("Tarnveil (Disc 1).orig.chd").string() + "'.");
}

struct EndingCase {
  const char* name;
  const char* mode;         // the stand-in's
  const char* cancelAt;     // the stage at which the user cancels, or none
  bool noChdman;
  RunResultKind kind;
  std::vector<std::string> said;
  RunMode runMode = RunMode::Replace;
};

void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

class ChdRunEndings : public ChdRun, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(ChdRunEndings, LeaveTheChdAsItWasAndNothingBehind) {
  const EndingCase& c = GetParam();
  if (c.noChdman && fs::exists("/usr/games/chdman")) GTEST_SKIP() << "chdman is always found in /usr/games here";
  std::optional<test::ScopedEnvironment> mode;
  if (c.mode) mode.emplace("QUILL_STAND_IN_MODE", c.mode);
  std::optional<test::ScopedEnvironment> emptyPath;
  if (c.noChdman) emptyPath.emplace("PATH", dir.file("tmp").string());
  const test::FileDigest before = test::digestFile(chdPath);

  CancellingView view(c.cancelAt ? c.cancelAt : "");
  const RunResult result = test::runPatch(view, PatchJob{chdPath, patchPath, c.runMode});
  EXPECT_EQ(result.kind, c.kind) << view.messages.back();
  EXPECT_FALSE(result.imageWritten);
  for (const std::string& part : c.said) EXPECT_NE(view.messages.back().find(part), std::string::npos) << view.messages.back();
  EXPECT_EQ(view.messages.back().find("partly patched"), std::string::npos) << view.messages.back();
  EXPECT_EQ(test::digestFile(chdPath), before);
  EXPECT_EQ(namesIn(dir.path()), made);
  EXPECT_TRUE(namesIn(tmp).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ChdRunEndings,
    ::testing::Values(
        EndingCase{"chdman_fails", "fail-create", nullptr, false, RunResultKind::FileError,
                   {"Cannot compress", "chdman says: Error writing to file", "No space left on device"}},
        EndingCase{"cancel_while_compressing", "hang-create", "Compressing the patched image", false,
                   RunResultKind::Cancelled, {"Cancelled. The image is unchanged."}},
        EndingCase{"cancel_while_extracting", nullptr, "Extracting the CHD image", false, RunResultKind::Cancelled,
                   {"Cancelled. The image is unchanged."}},
        EndingCase{"cancel_while_patching", nullptr, "Patching game files", false, RunResultKind::Cancelled,
                   {"Cancelled. The image is unchanged."}},
        EndingCase{"no_chdman", nullptr, nullptr, true, RunResultKind::Refused, {kChdmanMissingMessage}},
        EndingCase{"in_place_asked", nullptr, nullptr, false, RunResultKind::Refused, {"never patched in place"},
                   RunMode::InPlace}),
    [](const ::testing::TestParamInfo<EndingCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(ChdRun, ACdWhoseAudioFollowsTheDataTrackIsRefusedByTheTrackRule) {
  const std::uint64_t dataSectors = fs::file_size(chdPath) / 2352;
  {
    platform::File file(chdPath, platform::OpenMode::ReadWriteExisting);
    file.seek(file.length());
    std::vector<std::uint8_t> audio(100 * 2352);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<std::uint8_t>(i * 13 + 1);
    file.write(audio);
  }
  test::ScopedEnvironment mode("QUILL_STAND_IN_MODE", "audio-at-" + std::to_string(dataSectors));
  const test::FileDigest before = test::digestFile(chdPath);
  test::RecordingRunView view;
  EXPECT_EQ(run(view).kind, RunResultKind::Refused);
  EXPECT_NE(view.messages.back().find("Track 2 (AUDIO) begins at sector " + std::to_string(dataSectors)), std::string::npos)
      << view.messages.back();
  EXPECT_NE(view.messages.back().find("a CHD whose audio follows the data track cannot be patched"), std::string::npos);
  EXPECT_EQ(test::digestFile(chdPath), before);
  EXPECT_EQ(namesIn(dir.path()), made);
  EXPECT_TRUE(namesIn(tmp).empty());
}

TEST_F(ChdRun, AKilledRunsLeftoversAreRemovedByTheNextRun) {
  // What a killed run of an older version leaves: its private folder (its lock file named
  // run.lock, no longer held) and its replacement copy.
  fs::create_directories(tmp / "QARNE-chd-k1ll3d");
  test::makeFolderPrivate(tmp / "QARNE-chd-k1ll3d");
  for (const char* name : {"run.lock", "disc.cue", "disc.bin"}) test::writeFileBytes(tmp / "QARNE-chd-k1ll3d" / name, {});
  test::writeFileBytes(dir.file(".Tarnveil (Disc 1).chd.quillmere-k1ll3d"), std::vector<std::uint8_t>(100, 1));
  // And those of this version, of either kind: one sweep for every run's private folder.
  for (const char* folder : {"QARNE-chd-n3wrun", "QARNE-in-place-n3wrun"}) {
    fs::create_directories(tmp / folder);
    test::makeFolderPrivate(tmp / folder);
    for (const char* name : {"lock", "disc.bin"}) test::writeFileBytes(tmp / folder / name, {});
  }
  // A folder that only looks like one is left alone.
  fs::create_directories(tmp / "QARNE-chd-notours");
  test::writeFileBytes(tmp / "QARNE-chd-notours" / "keep.txt", {});

  test::RecordingRunView view;
  ASSERT_TRUE(run(view).completed()) << view.messages.back();
  EXPECT_EQ(namesIn(dir.path()), made);
  EXPECT_EQ(namesIn(tmp), (std::set<std::string>{"QARNE-chd-notours"}));
  EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(),
                       "status Removed the leftover of an interrupted run from the temporary folder"),
            1);
}

// Between the CHD run's open and its lock, another run renames its result over the CHD: the run
// refuses as the plain run does, and neither the file it opened nor the one now named is changed.
TEST_F(ChdRun, AChdReplacedBeforeTheLockIsTakenIsRefusedAsInUse) {
  const fs::path other = dir.file("other run's result.chd");
  test::writeFileBytes(other, std::vector<std::uint8_t>(4096, 7));
  const test::FileDigest replacement = test::digestFile(other);
  std::atomic<bool> tried{false};
  std::atomic<bool> replaced{false};
  platform::ScopedFaultHook hook([&](platform::FileOperation operation, const fs::path& file) -> std::optional<int> {
    if (operation == platform::FileOperation::Lock && file.filename() == chdPath.filename() && !tried.exchange(true)) {
      std::error_code error;
      fs::rename(other, chdPath, error);
      replaced = !error;
    }
    return std::nullopt;
  });
  test::RecordingRunView view;
  const RunResult result = run(view);

  ASSERT_TRUE(tried);
#ifdef _WIN32
  // A file the run holds open cannot be replaced on Windows: the race cannot happen.
  EXPECT_FALSE(replaced);
  return;
#endif
  ASSERT_TRUE(replaced);
  EXPECT_EQ(result.kind, RunResultKind::ImageInUse);
  EXPECT_EQ(test::digestFile(chdPath), replacement) << "the file that took the CHD's name was changed";
  EXPECT_EQ(namesIn(dir.path()), made);
  EXPECT_TRUE(namesIn(tmp).empty());
}

// The real chdman: the small sample image compressed, patched as a CHD, and written out again is
// the plain run's result, byte for byte.
TEST(ChdRunWithChdman, RoundTripsTheSampleImage) {
  const fs::path standInFolder = kStandIn.parent_path();
  std::optional<Chdman> chdman = Chdman::find();
  if (!chdman || chdman->program().parent_path() == standInFolder) GTEST_SKIP() << "chdman is not installed (Debian: mame-tools)";
  test::TempDir dir;
  const auto sample = test::writeSampleRelease(dir.file("sample"));
  const std::string sheet = "FILE \"image.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
  test::writeFileBytes(dir.file("sample") / "image.cue", std::vector<std::uint8_t>(sheet.begin(), sheet.end()));
  chdman->createCd(dir.file("sample") / "image.cue", dir.file("disc.chd"), ChdInfo{{"cdzl"}, 19'584, 0, 0}, 2,
                   {});  // Deflate alone: the run makes its CHD with the same codecs, and LZMA is slow
  const ChdInfo before = chdman->info(dir.file("disc.chd"), {});

  test::RecordingRunView view;
  ASSERT_TRUE(test::runPatch(view, PatchJob{dir.file("disc.chd"), sample.patchPath}).completed())
      << view.messages.back();
  const ChdInfo after = chdman->info(dir.file("disc.chd"), {});
  EXPECT_EQ(after.codecs, before.codecs);
  EXPECT_EQ(after.hunkBytes, before.hunkBytes);

  test::RecordingRunView plainView;
  ASSERT_TRUE(test::runPatch(plainView, PatchJob{sample.image.path, sample.patchPath}).completed());
  chdman->extractCd(dir.file("disc.chd"), dir.file("out.cue"), dir.file("out.bin"), {});
  EXPECT_EQ(test::digestFile(dir.file("out.bin")), test::digestFile(sample.image.path));
}

}  // namespace
}  // namespace quill
