// The in-place run killed at each file operation from its first write of the image to its return
// (a child process that exits at that operation, as a kill would stop it): after every kill, check
// and verify say what the image holds (an interrupted run, the release, or the patched image, and
// never "whole" for a half-written one), with the journal and with the journal deleted by hand;
// the next run leaves the bytes of a whole run, and nothing in the temporary or the state folder.

#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "image/image_file.h"
#include "platform/fault_injection.h"
#include "run/disc/disc_layout.h"
#include "run/checks/image_checks.h"
#include "run/checks/image_verification.h"
#include "run/patching/patch_run.h"
#include "run/checks/patched_layout.h"
#include "run/in_place/run_journal.h"
#include "support/entry_builder.h"
#include "support/patch_file_builder.h"
#include "support/recording_run_view.h"
#include "support/scoped_tmpdir.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using platform::FileOperation;

// What the killed child exits with: the status a shell gives a process killed by SIGKILL.
constexpr int kKilled = 137;
// What it exits with when the run returned before the chosen operation came, or when the
// operation it came to is not the one the whole run made there.
constexpr int kNotKilled = 3;
constexpr int kOtherOperation = 4;

const char* operationName(FileOperation operation) {
  switch (operation) {
    case FileOperation::Open: return "Open";
    case FileOperation::Create: return "Create";
    case FileOperation::Seek: return "Seek";
    case FileOperation::Read: return "Read";
    case FileOperation::Write: return "Write";
    case FileOperation::Length: return "Length";
    case FileOperation::Close: return "Close";
    case FileOperation::Remove: return "Remove";
    case FileOperation::CreateDirectory: return "CreateDirectory";
    case FileOperation::Sync: return "Sync";
    case FileOperation::Resize: return "Resize";
    case FileOperation::Copy: return "Copy";
    case FileOperation::Rename: return "Rename";
    case FileOperation::Link: return "Link";
    case FileOperation::FreeSpace: return "FreeSpace";
    case FileOperation::Lock: return "Lock";
    case FileOperation::Inspect: return "Inspect";
  }
  return "?";
}

struct FileEvent {
  FileOperation operation;
  fs::path path;
};

// What a path of a run's is, the same from run to run: the data folder and the journal are named
// anew by each run (the journal after the image's inode), every other file by its name.
std::string roleOf(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.rfind("QARNE", 0) == 0) return "the data folder";
  if (path.extension() == ".journal") return "the journal";
  return name;
}

std::string eventName(const FileEvent& event) {
  return std::string(operationName(event.operation)) + " " + roleOf(event.path);
}

// Numbers a run's file operations from its first write of the image on. Only those of the thread
// that runs it: the read-back thread beside the writing reads at no fixed place among them.
class WritePhaseEvents {
 public:
  explicit WritePhaseEvents(fs::path image) : image_(std::move(image)) {}

  // The number of this operation in the write phase, or nothing before it or on another thread.
  std::optional<std::size_t> number(FileOperation operation, const fs::path& path) {
    if (std::this_thread::get_id() != runThread_) return std::nullopt;
    if (!begun_) {
      if (operation != FileOperation::Write || path.filename() != image_.filename()) return std::nullopt;
      begun_ = true;
    }
    return next_++;
  }

 private:
  fs::path image_;
  std::thread::id runThread_ = std::this_thread::get_id();
  bool begun_ = false;
  std::size_t next_ = 0;
};

// What a killed run left on the image, told from its bytes against the release and the result.
enum class LeftImage {
  Release,      // untouched, or nothing but README.PDF's sectors past the game's data written
  HalfWritten,  // some pieces written, not all
  Patched,      // every piece written: the bytes of a whole run
};

const char* leftImageName(LeftImage left) {
  switch (left) {
    case LeftImage::Release: return "the release";
    case LeftImage::HalfWritten: return "half-written";
    case LeftImage::Patched: return "patched";
  }
  return "?";
}

// Whether the two files hold the same bytes: all of them, or the first `prefix` of each.
bool sameBytes(const fs::path& a, const fs::path& b, std::optional<std::uint64_t> prefix = std::nullopt) {
  std::ifstream first(a, std::ios::binary);
  std::ifstream second(b, std::ios::binary);
  const std::uint64_t firstLength = fs::file_size(a);
  const std::uint64_t secondLength = fs::file_size(b);
  if (!prefix && firstLength != secondLength) return false;
  std::uint64_t left = prefix ? *prefix : firstLength;
  if (left > firstLength || left > secondLength) return false;
  std::vector<char> one(1 << 20);
  std::vector<char> two(one.size());
  while (left > 0) {
    const auto count = static_cast<std::streamsize>(std::min<std::uint64_t>(left, one.size()));
    first.read(one.data(), count);
    second.read(two.data(), count);
    if (first.gcount() != count || second.gcount() != count ||
        !std::equal(one.begin(), one.begin() + count, two.begin())) {
      return false;
    }
    left -= static_cast<std::uint64_t>(count);
  }
  return true;
}

std::vector<std::string> entryNames(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

class InPlaceEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeSyntheticImage(imagePath);
    // Files late in the order change too: an image killed anywhere before their writes differs
    // from the result there.
    const auto sizes = test::SyntheticImageOptions::smallGameFileSizes();
    test::PatchFileBuilder::withOneChange()
        .entry(patchEntryForGameFile(300), test::wholeFileEntry(sizes[300], {{0, {'z', 'y'}}}))
        .entry(patchEntryForGameFile(1143), test::wholeFileEntry(sizes[1143], {{0, {'z', 'y'}}}))
        .writeTo(patchPath);
    fs::copy_file(imagePath, originalPath);
    fs::copy_file(imagePath, expectedPath);
    test::RecordingRunView view;
    ASSERT_TRUE(test::runPatch(view, PatchJob{expectedPath, patchPath, RunMode::Replace}).completed());
  }

  PatchJob inPlace() const { return PatchJob{imagePath, patchPath, RunMode::InPlace}; }

  void restoreImage() {
    fs::remove(imagePath);
    fs::copy_file(originalPath, imagePath);
  }

  // Every file operation of a whole in-place run from its first write of the image to its end.
  std::vector<FileEvent> recordWritePhase() {
    restoreImage();
    std::vector<FileEvent> events;
    WritePhaseEvents numbering(imagePath);
    {
      platform::ScopedFaultHook hook([&](FileOperation operation, const fs::path& path) -> std::optional<int> {
        if (numbering.number(operation, path)) events.push_back({operation, path});
        return std::nullopt;
      });
      test::RecordingRunView view;
      const RunResult result = test::runPatch(view, inPlace());
      EXPECT_TRUE(result.completed()) << runMessage(result).text;
    }
    EXPECT_TRUE(sameBytes(imagePath, expectedPath));
    return events;
  }

  // Runs the in-place run in a child process that exits at operation `killAt` of the write phase,
  // which must be `expected`, the one the whole run made there. Gives the child's exit code.
  int runKilledAt(std::size_t killAt, const FileEvent& expected) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
      WritePhaseEvents numbering(imagePath);
      platform::setFaultHook([&](FileOperation operation, const fs::path& path) -> std::optional<int> {
        if (numbering.number(operation, path) != killAt) return std::nullopt;
        ::_exit(operation == expected.operation && roleOf(path) == roleOf(expected.path) ? kKilled : kOtherOperation);
      });
      try {
        test::RecordingRunView view;
        test::runPatch(view, inPlace());
      } catch (...) {
      }
      ::_exit(kNotKilled);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  LeftImage leftImage() {
    if (sameBytes(imagePath, expectedPath)) return LeftImage::Patched;
    // README.PDF is written first, from its sector on, which may lie past the release's end.
    const std::uint64_t releaseLength = fs::file_size(originalPath);
    const std::uint64_t readmeStart = std::uint64_t{kReadmeSector} * kRawSectorSize;
    if (fs::file_size(imagePath) >= releaseLength &&
        sameBytes(imagePath, originalPath, std::min(releaseLength, readmeStart))) {
      return LeftImage::Release;
    }
    return LeftImage::HalfWritten;
  }

  // What check says of the image, with the journal or without it.
  void expectChecks(LeftImage left, bool withJournal) {
    SCOPED_TRACE(withJournal ? "with the journal" : "with the journal deleted");
    ImageFile image(imagePath, ImageAccess::ReadOnly);
    const ImageChecks checks = checkImage(image);
    switch (left) {
      case LeftImage::Release:
        EXPECT_EQ(checks.problem(), ImageProblem::None);
        EXPECT_EQ(checks.patchState.state, PatchState::Release);
        EXPECT_FALSE(checks.interruptedRun.has_value()) << "a journal beside the release is stale";
        break;
      case LeftImage::HalfWritten:
        EXPECT_EQ(checks.problem(), withJournal ? ImageProblem::InterruptedRun : ImageProblem::NotTheRelease);
        EXPECT_EQ(checks.patchState.state, PatchState::PartlyPatched) << "judged from the image's bytes alone";
        EXPECT_EQ(checks.interruptedRun.has_value(), withJournal);
        break;
      case LeftImage::Patched:
        EXPECT_EQ(checks.problem(), ImageProblem::NotTheRelease);
        EXPECT_EQ(checks.patchState.state, PatchState::Patched);
        EXPECT_FALSE(checks.interruptedRun.has_value()) << "every piece is on the image";
        break;
    }
    // What verify adds to its verdict: the journal's words.
    EXPECT_EQ(interruptedRunNotice(image).has_value(), checks.interruptedRun.has_value());
  }

  // What verify says of the image's bytes, which a journal does not change. The patched image is
  // the result's bytes, judged once.
  void expectVerification(LeftImage left) {
    if (left == LeftImage::Patched) {
      if (!resultIsWhole) {
        ImageFile result(expectedPath, ImageAccess::ReadOnly);
        resultIsWhole = verifyImage(result).whole();
      }
      EXPECT_TRUE(*resultIsWhole);
      return;
    }
    ImageFile image(imagePath, ImageAccess::ReadOnly);
    const ImageVerification verification = verifyImage(image);
    if (left == LeftImage::HalfWritten) {
      EXPECT_FALSE(verification.whole()) << "a half-written image is never whole";
      return;
    }
    EXPECT_TRUE(verification.whole());
    // README.PDF's sectors written past the game's data are said apart.
    EXPECT_EQ(verification.sectorsPastGameData > 0, !sameBytes(imagePath, originalPath));
  }

  fs::path journalFolder() const { return stateFolder / "quillmere"; }

  // The journal the killed run left, or nothing.
  std::optional<fs::path> journal() const {
    if (!fs::exists(journalFolder())) return std::nullopt;
    for (const auto& entry : fs::directory_iterator(journalFolder())) {
      if (entry.path().extension() == ".journal") return entry.path();
    }
    return std::nullopt;
  }

  // Whatever a failed case left, so that the next case starts from nothing.
  void clearLeftovers() {
    for (const fs::path& folder : {tmp, journalFolder()}) {
      if (!fs::exists(folder)) continue;
      for (const auto& entry : fs::directory_iterator(folder)) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(entry.path());
      }
    }
  }

  test::TempDir dir;
  fs::path tmp = dir.file("tmp");
  test::ScopedTmpdir tmpdir{tmp};
  fs::path stateFolder = dir.file("state");
  test::ScopedEnvironment state{"XDG_STATE_HOME", stateFolder.string()};
  fs::path imagePath = dir.file("image.bin");
  fs::path originalPath = dir.file("original.bin");
  fs::path expectedPath = dir.file("expected.bin");
  fs::path patchPath = dir.file("patch.qpf");
  fs::path journalAside = dir.file("journal-aside");
  std::optional<bool> resultIsWhole;
};

bool isWriteOf(const FileEvent& event, const fs::path& file) {
  return event.operation == FileOperation::Write && event.path.filename() == file.filename();
}

// The two parts of the write phase, a test each.
enum class Phase {
  WritingThePieces,  // up to the last write of the image, that of the root directory
  TheEnd,            // after it: the syncs, the read-back, the removal of the data and the journal
};

// The operations of `phase` a kill is tried at: every one but those of the loop that writes the
// pieces (seek and read the prepared data, seek and write the image), of which only some image
// writes are kept: the first three, the last four, and five spread in between. A kill at any
// other operation of that loop leaves what a kill at the image write after it leaves.
std::vector<std::size_t> killPoints(const std::vector<FileEvent>& events, const fs::path& image, Phase phase) {
  std::vector<std::size_t> writes;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (isWriteOf(events[i], image)) writes.push_back(i);
  }
  if (writes.empty()) return {};
  std::set<std::size_t> keptWrites;
  constexpr std::size_t kFirst = 3, kLast = 4, kBetween = 5;
  for (std::size_t n = 0; n < writes.size(); ++n) {
    if (n < kFirst || n + kLast >= writes.size()) keptWrites.insert(writes[n]);
  }
  for (std::size_t k = 1; k <= kBetween; ++k) keptWrites.insert(writes[writes.size() * k / (kBetween + 1)]);
  std::vector<std::size_t> points;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if ((i <= writes.back()) != (phase == Phase::WritingThePieces)) continue;
    const FileEvent& event = events[i];
    const bool seekOrReadOfData = (event.operation == FileOperation::Seek || event.operation == FileOperation::Read) &&
                                  event.path.filename() == kPreparedDataName;
    const bool seekOrWriteOfImage =
        (event.operation == FileOperation::Seek && event.path.filename() == image.filename()) || isWriteOf(event, image);
    const bool inPieceLoop = i <= writes.back() && (seekOrReadOfData || seekOrWriteOfImage);
    if (!inPieceLoop || keptWrites.count(i) > 0) points.push_back(i);
  }
  return points;
}

class InPlaceEndKill : public InPlaceEnd, public ::testing::WithParamInterface<Phase> {};

TEST_P(InPlaceEndKill, LeavesTrueVerdictsAndTheNextRunEndsIt) {
  const std::vector<FileEvent> events = recordWritePhase();
  ASSERT_FALSE(events.empty());
  const auto journalRemoval = std::find_if(events.begin(), events.end(), [](const FileEvent& event) {
    return event.operation == FileOperation::Remove && event.path.extension() == ".journal";
  });
  ASSERT_NE(journalRemoval, events.end()) << "the run removes its journal";
  const auto journalRemovedAt = static_cast<std::size_t>(journalRemoval - events.begin());
  const auto lastWrite = std::find_if(events.rbegin(), events.rend(),
                                      [&](const FileEvent& event) { return isWriteOf(event, imagePath); });
  const auto lastWriteAt = static_cast<std::size_t>(events.rend() - lastWrite - 1);
  const std::vector<std::size_t> points = killPoints(events, imagePath, GetParam());
  ASSERT_FALSE(points.empty());

  std::size_t imageWrites = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const FileEvent& event = events[i];
    if (isWriteOf(event, imagePath)) ++imageWrites;
    if (std::find(points.begin(), points.end(), i) == points.end()) continue;
    std::string name = std::to_string(i) + ": " + eventName(event);
    if (isWriteOf(event, imagePath)) name += " (image write " + std::to_string(imageWrites) + ")";
    SCOPED_TRACE(name);
    // A new file may get the inode of the last case's image: no journal of that case may name it.
    clearLeftovers();
    restoreImage();
    ASSERT_EQ(runKilledAt(i, event), kKilled) << "the run was to die at this operation";

    const LeftImage left = leftImage();
    SCOPED_TRACE(std::string("left ") + leftImageName(left));
    // The root directory is written last: the image is patched exactly once that write is done.
    EXPECT_EQ(left == LeftImage::Patched, i > lastWriteAt);
    const std::optional<fs::path> journalFile = journal();
    EXPECT_EQ(journalFile.has_value(), i <= journalRemovedAt) << "the journal lives until the run removes it";
    expectChecks(left, journalFile.has_value());
    expectVerification(left);
    if (journalFile) {
      fs::rename(*journalFile, journalAside);
      expectChecks(left, false);
      fs::rename(journalAside, *journalFile);
    }

    test::RecordingRunView view;
    const RunResult next = test::runPatch(view, inPlace());
    if (left == LeftImage::Patched) {
      // Judged as any patched image: refused as already patched, and left as it is.
      EXPECT_EQ(next.kind, RunResultKind::ReleaseCheckFailed) << runMessage(next).text;
      EXPECT_TRUE(next.looksPatched);
      EXPECT_FALSE(next.imageWritten);
    } else {
      // Finished from the prepared data, or patched afresh once the stale journal went.
      EXPECT_TRUE(next.completed()) << runMessage(next).text;
      EXPECT_EQ(next.finishedRun.empty(), left == LeftImage::Release) << runMessage(next).text;
    }
    EXPECT_TRUE(sameBytes(imagePath, expectedPath)) << "the bytes of a whole run";
    // The killed run's data folder goes with its journal, whatever the kill left of it.
    EXPECT_EQ(joined(entryNames(tmp)), "") << "left in the temporary folder: what remains of the killed run's data "
                                              "folder outlived its journal";
    EXPECT_EQ(joined(entryNames(journalFolder())), "") << "left in the state folder";
  }
}

std::string phaseName(const ::testing::TestParamInfo<Phase>& phase) {
  return phase.param == Phase::WritingThePieces ? "WhileWritingThePieces" : "AtTheEnd";
}

INSTANTIATE_TEST_SUITE_P(InPlaceEnd, InPlaceEndKill, ::testing::Values(Phase::WritingThePieces, Phase::TheEnd),
                         phaseName);

}  // namespace
}  // namespace quill

#endif  // _WIN32
