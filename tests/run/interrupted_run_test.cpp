// An in-place run stopped in the middle of its writes to the image (a failed write stands for the
// process dying there; a cancel; a fault just before the last sync; a failure or a cancel of the
// read-back beside the writing) leaves a journal: check says
// so instead of anything else, the next run finishes it to the very bytes of a whole run, or
// refuses in the journal's words when its prepared data is gone; a journal beside an image the user
// restored is stale and goes; the folders of killed runs go too, unless a journal or a live run
// needs them.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <system_error>
#include <thread>

#include "image/sector_checksum.h"
#include "platform/fault_injection.h"
#include "platform/file.h"
#include "run/disc/disc_layout.h"
#include "run/checks/image_checks.h"
#include "run/patching/patch_run.h"
#include "run/in_place/run_journal.h"
#include "support/entry_builder.h"
#include "support/folder_access.h"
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

constexpr const char* kInterrupted = "This image was partly patched by a run that was interrupted on ";

#ifdef _WIN32
constexpr const char* kStateVariable = "LOCALAPPDATA";
#else
constexpr const char* kStateVariable = "XDG_STATE_HOME";
#endif

class InterruptedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeSyntheticImage(imagePath);
    // Files late in the order change too: an image stopped anywhere before their writes differs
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

  // Writes the original's bytes into the image file itself, which keeps its identity.
  void restoreInPlace() {
    const std::vector<std::uint8_t> bytes = test::readFileBytes(originalPath);
    platform::File file(imagePath, platform::OpenMode::ReadWriteExisting);
    file.setLength(0);
    file.write(bytes);
  }

  RunResult run(test::RecordingRunView& view) { return test::runPatch(view, PatchJob{imagePath, patchPath, RunMode::InPlace}); }

  std::optional<ImageProblem> checked(std::string& text) {
    ImageFile image(imagePath, ImageAccess::ReadOnly);
    const ImageChecks checks = checkImage(image);
    text = checks.interruptedRun.value_or("");
    return checks.problem();
  }

  // Stops an in-place run at the `nth` use of `operation` on the image, by failing it or by
  // asking for a cancel.
  RunResult interrupt(FileOperation operation, int nth, bool cancel) {
    int seen = 0;
    platform::ScopedFaultHook hook([&](FileOperation op, const fs::path& path) -> std::optional<int> {
      if (op != operation || path.filename() != "image.bin" || ++seen != nth) return std::nullopt;
      if (!cancel) return EIO;
      test::cancelRunningRun();
      return std::nullopt;
    });
    test::RecordingRunView view;
    return run(view);
  }

  test::TempDir dir;
  fs::path tmp = dir.file("tmp");
  test::ScopedTmpdir tmpdir{tmp};
  test::ScopedEnvironment state{kStateVariable, dir.file("state").string()};
  fs::path imagePath = dir.file("image.bin");
  fs::path originalPath = dir.file("original.bin");
  fs::path expectedPath = dir.file("expected.bin");
  fs::path patchPath = dir.file("patch.qpf");
};

struct StopCase {
  const char* name;
  FileOperation operation;
  int nth;  // which use of the operation on the image
  bool cancel;
  // Stopped while only the README's sectors, past the game's data, were written: the image still
  // passes the release checks, so the journal is stale and the next run starts afresh.
  bool stillTheRelease;
  // Stopped after its last write: every piece is on the image, which is patched whole; the journal
  // says nothing more, and the next run removes it.
  bool everyPieceWritten = false;
};

constexpr const char* kFinishedJournalRemoved =
    "status Removed the journal of an earlier in-place run: every piece it was to write is on the image, so the "
    "image is patched.";

TEST_F(InterruptedRun, TheNextRunFinishesItToTheBytesOfAWholeRun) {
  const std::vector<StopCase> cases = {
      {"DiesAtTheFirstWrite", FileOperation::Write, 1, false, true},
      {"DiesBeforeTheFirstClearedSector", FileOperation::Write, 2, false, true},
      {"DiesAtTheSecondClearedSector", FileOperation::Write, 3, false, false},
      {"DiesWhileClearing", FileOperation::Write, 20, false, false},
      {"DiesInTheExecutable", FileOperation::Write, 50, false, false},
      {"DiesAmongTheGameFiles", FileOperation::Write, 700, false, false},
      // Every piece but the root directory is written: the sync before it.
      {"DiesBeforeTheRootDirectory", FileOperation::Sync, 1, false, false},
      {"DiesAtTheLastSync", FileOperation::Sync, 2, false, false, true},
      {"CancelledAmongTheGameFiles", FileOperation::Write, 400, true, false},
  };
  const test::FileDigest expected = test::digestFile(expectedPath);
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(imagePath);
    fs::copy_file(originalPath, imagePath);
    const RunResult stopped = interrupt(c.operation, c.nth, c.cancel);
    ASSERT_EQ(stopped.kind, c.cancel ? RunResultKind::Cancelled : RunResultKind::FileError) << runMessage(stopped).text;
    EXPECT_TRUE(stopped.imageWritten);
    EXPECT_NE(runMessage(stopped).text.find("the next run on this image finishes this one"), std::string::npos)
        << runMessage(stopped).text;

    // Whatever the image's sectors say, check names the interrupted run, and nothing else.
    const bool partly = !c.stillTheRelease && !c.everyPieceWritten;
    std::string text;
    EXPECT_EQ(checked(text), c.stillTheRelease    ? ImageProblem::None
                             : c.everyPieceWritten ? ImageProblem::NotTheRelease
                                                   : ImageProblem::InterruptedRun);
    EXPECT_EQ(text.rfind(kInterrupted, 0), partly ? 0u : std::string::npos) << text;
    {
      ImageFile image(imagePath, ImageAccess::ReadOnly);
      EXPECT_EQ(interruptedRunNotice(image).has_value(), partly);
    }

    test::RecordingRunView view;
    const RunResult finished = run(view);
    if (c.everyPieceWritten) {
      // Judged as any patched image: refused as already patched, and left as it is.
      EXPECT_EQ(finished.kind, RunResultKind::ReleaseCheckFailed) << runMessage(finished).text;
      EXPECT_TRUE(finished.looksPatched);
      EXPECT_NE(std::find(view.calls.begin(), view.calls.end(), kFinishedJournalRemoved), view.calls.end());
    } else {
      ASSERT_TRUE(finished.completed()) << runMessage(finished).text;
    }
    if (c.stillTheRelease) {
      EXPECT_NE(std::find(view.calls.begin(), view.calls.end(),
                          "status Removed the journal of an interrupted run: the image passes the release checks again."),
                view.calls.end());
    } else if (!c.everyPieceWritten) {
      EXPECT_EQ(runMessage(finished).text.rfind(std::string("Operation complete.\n") + kInterrupted, 0), 0u)
          << runMessage(finished).text;
    }
    EXPECT_EQ(test::digestFile(imagePath), expected);
    EXPECT_TRUE(test::isEmptyFolder(tmp));
    EXPECT_TRUE(test::isEmptyFolder(dir.file("state") / "quillmere")) << "the journal is gone";
    EXPECT_EQ(checked(text), ImageProblem::NotTheRelease) << "a patched image, as any other";
  }
}

// Waits, a bounded time, until `done` holds.
void waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The image's sectors change behind the run's back after they were written and before they are
// read back (a failing disk): the image was written, so the message never says it is unchanged,
// and the journal stays. The read-back runs on a thread of its own beside the writing: its first
// read waits until sector 916 is written (the run's third write has begun), then damages it.
TEST_F(InterruptedRun, AnImageThatDoesNotReadBackIsNeverCalledUnchanged) {
  const std::thread::id runThread = std::this_thread::get_id();
  std::atomic<int> writes{0};
  std::atomic<bool> damaged{false};
  platform::ScopedFaultHook hook([&](FileOperation op, const fs::path& path) -> std::optional<int> {
    if (path.filename() != "image.bin") return std::nullopt;
    const bool onRunThread = std::this_thread::get_id() == runThread;
    if (op == FileOperation::Write && onRunThread) ++writes;
    if (op != FileOperation::Read || onRunThread || damaged.exchange(true)) return std::nullopt;
    waitFor([&] { return writes >= 3; });
    platform::File image(imagePath, platform::OpenMode::ReadWriteExisting);
    image.seek(std::uint64_t{kClearedFirstSector} * 2352 + 24);
    image.write(std::vector<std::uint8_t>(16, 0xEE));
    return std::nullopt;
  });
  test::RecordingRunView view;
  const RunResult result = run(view);
  ASSERT_TRUE(damaged);
  const std::string text = runMessage(result).text;
  EXPECT_EQ(result.kind, RunResultKind::InternalError) << text;
  EXPECT_TRUE(result.imageWritten);
  EXPECT_EQ(text.rfind("The patched image did not read back as it was written: sector 916", 0), 0u) << text;
  EXPECT_EQ(text.find("unchanged"), std::string::npos) << text;
  EXPECT_NE(text.find("the next run on this image finishes this one"), std::string::npos) << text;
}

struct BesideStopCase {
  const char* name;
  bool cancel;  // a cancel when the read-back first reads; otherwise that read fails with EIO
};

// A failure or a cancel on the second thread, which reads back what the run writes, while the run
// writes the image: both stop, the run keeps its journal, and the next run finishes the image to
// the bytes of a whole run.
TEST_F(InterruptedRun, AFailureOrCancelOfTheReadBackBesideTheWritingIsFinishedByTheNextRun) {
  const std::thread::id runThread = std::this_thread::get_id();
  std::atomic<int> writes{0};
  const auto countWrites = [&](FileOperation op, const fs::path& path) {
    if (op == FileOperation::Write && path.filename() == "image.bin" && std::this_thread::get_id() == runThread) {
      ++writes;
    }
  };
  // How many writes to the image a whole run makes.
  int wholeRunWrites = 0;
  {
    platform::ScopedFaultHook counting([&](FileOperation op, const fs::path& path) -> std::optional<int> {
      countWrites(op, path);
      return std::nullopt;
    });
    test::RecordingRunView view;
    ASSERT_TRUE(run(view).completed());
    wholeRunWrites = writes.exchange(0);
  }
  const std::vector<BesideStopCase> cases = {{"ReadBackFails", false}, {"CancelledWhileReadingBack", true}};
  for (const BesideStopCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(imagePath);
    fs::copy_file(originalPath, imagePath);
    writes = 0;
    std::atomic<bool> struck{false};
    std::atomic<bool> strikeMade{false};
    std::atomic<int> writesWhenStruck{0};
    RunResult stopped;
    {
      platform::ScopedFaultHook hook([&](FileOperation op, const fs::path& path) -> std::optional<int> {
        countWrites(op, path);
        if (op == FileOperation::Write && path.filename() == "image.bin" && std::this_thread::get_id() == runThread) {
          // The run's fourth write waits for the strike, however the two threads are scheduled: a
          // loaded machine must not let the run write to its end before the read-back fails.
          if (writes > 3) waitFor([&] { return strikeMade.load(); });
          return std::nullopt;
        }
        if (op != FileOperation::Read || path.filename() != "image.bin" || std::this_thread::get_id() == runThread ||
            struck.exchange(true)) {
          return std::nullopt;
        }
        // Both threads at work: the run has written while this one strikes.
        waitFor([&] { return writes >= 3; });
        writesWhenStruck = writes.load();
        if (c.cancel) {
          test::cancelRunningRun();
          strikeMade = true;
          return std::nullopt;
        }
        strikeMade = true;
        return EIO;
      });
      test::RecordingRunView view;
      stopped = run(view);
    }
    ASSERT_TRUE(struck.load()) << "nothing was read back beside the writing";
    EXPECT_GE(writesWhenStruck.load(), 3);
    EXPECT_LT(writes.load(), wholeRunWrites) << "the run went on writing to its end";
    ASSERT_EQ(stopped.kind, c.cancel ? RunResultKind::Cancelled : RunResultKind::FileError) << runMessage(stopped).text;
    if (!c.cancel) {
      EXPECT_EQ(stopped.reason, std::generic_category().message(EIO));
    }
    EXPECT_TRUE(stopped.imageWritten);
    EXPECT_NE(runMessage(stopped).text.find("the next run on this image finishes this one"), std::string::npos)
        << runMessage(stopped).text;

    test::RecordingRunView view;
    ASSERT_TRUE(run(view).completed()) << view.messages.at(0);
    EXPECT_EQ(test::digestFile(imagePath), test::digestFile(expectedPath));
    EXPECT_TRUE(test::isEmptyFolder(tmp));
    EXPECT_TRUE(test::isEmptyFolder(dir.file("state") / "quillmere")) << "the journal is gone";
  }
}

TEST_F(InterruptedRun, WithoutItsPreparedDataTheRunIsRefusedInTheJournalsWords) {
  const std::vector<std::pair<const char*, std::function<void(const fs::path& data)>>> damages = {
      {"Removed", [](const fs::path& data) { fs::remove(data); }},
      {"CutShort", [](const fs::path& data) { fs::resize_file(data, fs::file_size(data) / 2); }},
      {"Changed",
       [](const fs::path& data) {
         platform::File file(data, platform::OpenMode::ReadWriteExisting);
         file.seek(file.length() / 2);
         file.write(std::vector<std::uint8_t>(2048, 7));
       }},
  };
  for (const auto& [name, damage] : damages) {
    SCOPED_TRACE(name);
    fs::remove(imagePath);
    fs::copy_file(originalPath, imagePath);
    const RunResult stopped = interrupt(FileOperation::Write, 100, false);
    ASSERT_FALSE(stopped.preparedData.empty());
    damage(stopped.preparedData / "prepared.dat");
    const test::FileDigest partly = test::digestFile(imagePath);

    test::RecordingRunView view;
    const RunResult refused = run(view);
    EXPECT_EQ(refused.kind, RunResultKind::Refused);
    EXPECT_FALSE(refused.imageWritten);
    const std::string message = runMessage(refused).text;
    EXPECT_EQ(message.rfind(kInterrupted, 0), 0u) << message;
    EXPECT_NE(message.find("Restore the image from your copy"), std::string::npos) << message;
    EXPECT_EQ(test::digestFile(imagePath), partly);
    std::string text;
    EXPECT_EQ(checked(text), ImageProblem::InterruptedRun) << "the journal stays: the image is still partly patched";

    // Restored by the user over the same file (as cp does): the journal is stale, goes, and the
    // run patches the image afresh.
    restoreInPlace();
    test::RecordingRunView again;
    ASSERT_TRUE(run(again).completed()) << again.messages.at(0);
    EXPECT_NE(std::find(again.calls.begin(), again.calls.end(),
                        "status Removed the journal of an interrupted run: the image passes the release checks again."),
              again.calls.end());
    EXPECT_EQ(test::digestFile(imagePath), test::digestFile(expectedPath));
    EXPECT_TRUE(test::isEmptyFolder(tmp));
  }
}

TEST_F(InterruptedRun, ADamagedOrCraftedJournalIsNeverFollowed) {
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  // The journal with a new checksum line; `fieldsDropped` fields after `after` go (the numbers the
  // replacement stands for), so that the line keeps its number of fields.
  const auto recomputed = [](std::string text, const std::string& after = "", int fieldsDropped = 0) {
    text = text.substr(0, text.rfind("end "));
    if (!after.empty()) {
      std::size_t at = text.find(after);
      EXPECT_NE(at, std::string::npos);
      at += after.size();
      for (int i = 0; i < fieldsDropped; ++i) text.erase(at, text.find(' ', at) + 1 - at);
    }
    const std::uint32_t checksum =
        sectorChecksum(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return text + "end " + std::to_string(checksum) + "\n";
  };
  const std::vector<std::pair<const char*, std::function<std::string(const std::string&)>>> damages = {
      {"CutShort", [](const std::string& text) { return text.substr(0, text.size() / 2); }},
      {"OneByteChanged", [&](const std::string& text) { return replaced(text, "piece 0", "piece 1"); }},
      // Crafted, with the journal's own checksum recomputed: refused by what the lines say, not by
      // the checksum. A piece name that reaches out of its folder; a piece that does not start where
      // the one before it ends in the data file (it would write another piece's bytes); a piece
      // past the last sector a disc can address.
      {"PieceNameOutsideItsFolder",
       [&](const std::string& text) { return recomputed(replaced(text, "piece 0050.bin", "piece ../0050.bin")); }},
      {"PiecesOverlapInTheData",
       [&](const std::string& text) {
         return recomputed(replaced(text, "piece 0050.bin ", "piece 0050.bin 0 0 "), "piece 0050.bin 0 0 ", 2);
       }},
      {"PiecePastTheDisc",
       [&](const std::string& text) {
         return recomputed(replaced(text, "piece 0050.bin ", "piece 0050.bin 449850 "), "piece 0050.bin 449850 ", 1);
       }},
      {"Empty", [](const std::string&) { return std::string(); }},
  };
  for (const auto& [name, damage] : damages) {
    SCOPED_TRACE(name);
    fs::remove(imagePath);
    fs::copy_file(originalPath, imagePath);
    const RunResult stopped = interrupt(FileOperation::Write, 100, false);
    ASSERT_EQ(stopped.kind, RunResultKind::FileError);
    fs::path journal;
    for (const auto& entry : fs::directory_iterator(dir.file("state") / "quillmere")) journal = entry.path();
    const std::vector<std::uint8_t> bytes = test::readFileBytes(journal);
    const std::string text = damage(std::string(bytes.begin(), bytes.end()));
    fs::remove(journal);
    test::writeFileBytes(journal, std::vector<std::uint8_t>(text.begin(), text.end()));
    const test::FileDigest partly = test::digestFile(imagePath);

    std::string said;
    EXPECT_EQ(checked(said), ImageProblem::InterruptedRun);
    EXPECT_NE(said.find("is damaged, so the date is not known"), std::string::npos) << said;
    test::RecordingRunView view;
    const RunResult refused = run(view);
    EXPECT_EQ(refused.kind, RunResultKind::Refused);
    EXPECT_NE(runMessage(refused).text.find("Restore the image from your copy"), std::string::npos)
        << runMessage(refused).text;
    EXPECT_EQ(test::digestFile(imagePath), partly);
    fs::remove(journal);
    fs::remove_all(stopped.preparedData);
  }
}

// The run wrote everything but could not remove its journal: it says so and completes; the journal
// left beside the patched image calls it partly patched nowhere (check, verify's notice, the next
// run), and the next run removes it with a line and judges the image as any other.
TEST_F(InterruptedRun, AJournalLeftBesideAFinishedImageIsRemovedAndTheImageJudgedAsUsual) {
  platform::ScopedFaultHook hook([&](FileOperation op, const fs::path& path) -> std::optional<int> {
    return op == FileOperation::Remove && path.extension() == ".journal" ? std::optional(EIO) : std::nullopt;
  });
  test::RecordingRunView view;
  const RunResult result = run(view);
  ASSERT_TRUE(result.completed()) << runMessage(result).text;
  EXPECT_TRUE(result.preparedData.empty());
  EXPECT_NE(std::find_if(view.calls.begin(), view.calls.end(),
                         [](const std::string& call) {
                           return call.find("could not be removed for certain (Input/output error). Every piece it "
                                            "names is on the image, so the next run removes it.") != std::string::npos;
                         }),
            view.calls.end());
  EXPECT_FALSE(test::isEmptyFolder(dir.file("state") / "quillmere")) << "the journal stayed";
  EXPECT_TRUE(test::isEmptyFolder(tmp)) << "the prepared data went";
  const test::FileDigest patched = test::digestFile(imagePath);
  EXPECT_EQ(patched, test::digestFile(expectedPath));

  std::string text;
  EXPECT_EQ(checked(text), ImageProblem::NotTheRelease);
  EXPECT_EQ(text, "");
  {
    ImageFile image(imagePath, ImageAccess::ReadOnly);
    EXPECT_FALSE(interruptedRunNotice(image).has_value());
  }
  platform::setFaultHook({});
  test::RecordingRunView next;
  const RunResult again = run(next);
  EXPECT_EQ(again.kind, RunResultKind::ReleaseCheckFailed) << runMessage(again).text;
  EXPECT_TRUE(again.looksPatched);
  EXPECT_FALSE(again.imageWritten);
  EXPECT_NE(std::find(next.calls.begin(), next.calls.end(), kFinishedJournalRemoved), next.calls.end());
  EXPECT_TRUE(test::isEmptyFolder(dir.file("state") / "quillmere"));
  EXPECT_EQ(test::digestFile(imagePath), patched);
}

// The journal follows the image, not its name: moved or given a second name, the image is still
// called partly patched and finished through its new name. Another file put at its old name is not
// that image; the journal stays with its data, and each run says where it is.
TEST_F(InterruptedRun, AJournalFollowsItsImageAndIsKeptWhileTheImageIsNotFound) {
  const test::FileDigest expected = test::digestFile(expectedPath);
  const std::vector<std::pair<const char*, std::function<fs::path()>>> moves = {
      {"Renamed",
       [&] {
         fs::rename(imagePath, dir.file("renamed.bin"));
         return dir.file("renamed.bin");
       }},
      {"SecondName",
       [&] {
         fs::create_hard_link(imagePath, dir.file("second.bin"));
         return dir.file("second.bin");
       }},
  };
  for (const auto& [name, move] : moves) {
    SCOPED_TRACE(name);
    fs::remove(imagePath);
    fs::copy_file(originalPath, imagePath);
    const RunResult stopped = interrupt(FileOperation::Write, 100, false);
    ASSERT_FALSE(stopped.preparedData.empty());
    const fs::path moved = move();
    {
      ImageFile image(moved, ImageAccess::ReadOnly);
      EXPECT_EQ(checkImage(image).problem(), ImageProblem::InterruptedRun);
      EXPECT_TRUE(interruptedRunNotice(image).has_value());
    }
    test::RecordingRunView view;
    ASSERT_TRUE(test::runPatch(view, PatchJob{moved, patchPath, RunMode::InPlace}).completed()) << view.messages.at(0);
    EXPECT_EQ(test::digestFile(moved), expected);
    EXPECT_TRUE(test::isEmptyFolder(tmp));
    EXPECT_TRUE(test::isEmptyFolder(dir.file("state") / "quillmere"));
    if (fs::exists(imagePath)) fs::remove(imagePath);
    fs::remove(moved);
  }

  fs::copy_file(originalPath, imagePath);
  const RunResult stopped = interrupt(FileOperation::Write, 100, false);
  ASSERT_FALSE(stopped.preparedData.empty());
  const fs::path away = dir.file("away.bin");
  fs::rename(imagePath, away);
  // Another file takes the image's name (a copy put in its place): it is not the partly patched
  // image, and is patched as any release. The journal names an image that is not there now: it is
  // kept, with its data, and said.
  fs::copy_file(originalPath, imagePath);
  std::string text;
  EXPECT_EQ(checked(text), ImageProblem::None) << text;
  test::RecordingRunView view;
  ASSERT_TRUE(run(view).completed()) << view.messages.at(0);
  EXPECT_EQ(test::digestFile(imagePath), expected);
  EXPECT_TRUE(fs::exists(stopped.preparedData / "prepared.dat"));
  EXPECT_FALSE(test::isEmptyFolder(dir.file("state") / "quillmere"));
  EXPECT_NE(std::find_if(view.calls.begin(), view.calls.end(),
                         [&](const std::string& call) {
                           return call.find("status Kept the journal '") == 0 &&
                                  call.find("is no longer at '" + imagePath.string() + "'") != std::string::npos;
                         }),
            view.calls.end());
  // Found again, wherever it went, it is finished, and nothing is left.
  test::RecordingRunView again;
  ASSERT_TRUE(test::runPatch(again, PatchJob{away, patchPath, RunMode::InPlace}).completed()) << again.messages.at(0);
  EXPECT_EQ(test::digestFile(away), expected);
  EXPECT_TRUE(test::isEmptyFolder(tmp));
  EXPECT_TRUE(test::isEmptyFolder(dir.file("state") / "quillmere"));
}

// The journal deleted by hand: the image's own bytes decide. apply refuses it as partly patched or
// damaged (never "already patched"), changes nothing, and the prepared data, whose record names a
// journal that is gone, goes with the leftovers.
TEST_F(InterruptedRun, WithoutItsJournalTheImagesOwnBytesSayPartlyPatched) {
  const RunResult stopped = interrupt(FileOperation::Write, 100, false);
  ASSERT_FALSE(stopped.preparedData.empty());
  fs::remove_all(dir.file("state") / "quillmere");
  const test::FileDigest partly = test::digestFile(imagePath);
  std::string text;
  EXPECT_EQ(checked(text), ImageProblem::NotTheRelease);
  test::RecordingRunView view;
  const RunResult refused = run(view);
  EXPECT_EQ(refused.kind, RunResultKind::ReleaseCheckFailed);
  EXPECT_FALSE(refused.looksPatched);
  const std::string message = runMessage(refused).text;
  EXPECT_NE(message.find("This image is partly patched or damaged: "), std::string::npos) << message;
  EXPECT_EQ(message.find("already patched"), std::string::npos) << message;
  EXPECT_EQ(test::digestFile(imagePath), partly);
  EXPECT_FALSE(fs::exists(stopped.preparedData)) << "a leftover once its journal is gone";
}

TEST_F(InterruptedRun, AJournalOfARunThatNeverWroteTheImageIsStale) {
  // Stopped after the journal was made but before the image's first write: the image is the
  // release, so the journal says nothing about it.
  const RunResult stopped = interrupt(FileOperation::Write, 1, false);
  ASSERT_TRUE(stopped.imageWritten);
  ASSERT_EQ(test::digestFile(imagePath), test::digestFile(originalPath));
  std::string text;
  EXPECT_EQ(checked(text), ImageProblem::None) << text;
  ImageFile image(imagePath, ImageAccess::ReadOnly);
  EXPECT_FALSE(interruptedRunNotice(image).has_value());
}

TEST_F(InterruptedRun, FoldersOfKilledRunsGoUnlessALiveRunOrAJournalNeedsThem) {
  const auto folderWithLock = [&](const char* name) {
    const fs::path folder = tmp / name;
    fs::create_directory(folder);
    test::makeFolderPrivate(folder);
    test::writeFileBytes(folder / "lock", std::vector<std::uint8_t>{});
    test::writeFileBytes(folder / "0001.bin", std::vector<std::uint8_t>(100, 1));
    return folder;
  };
  // Another image's interrupted run: its folder stays with its journal.
  const fs::path otherImage = dir.file("other.bin");
  fs::copy_file(originalPath, otherImage);
  {
    int seen = 0;
    platform::ScopedFaultHook hook([&](FileOperation op, const fs::path& path) -> std::optional<int> {
      return op == FileOperation::Write && path.filename() == "other.bin" && ++seen == 5 ? std::optional(EIO)
                                                                                         : std::nullopt;
    });
    test::RecordingRunView view;
    ASSERT_EQ(test::runPatch(view, PatchJob{otherImage, patchPath, RunMode::InPlace}).kind, RunResultKind::FileError);
  }
  const fs::path killed = folderWithLock("QARNEkilled");
  const fs::path live = folderWithLock("QARNElive1");
  platform::File holder(live / "lock", platform::OpenMode::ReadOnly);
  ASSERT_TRUE(holder.tryLockExclusive());
  const fs::path notOurs = tmp / "QARNEnolock";
  fs::create_directory(notOurs);
  test::makeFolderPrivate(notOurs);
  test::writeFileBytes(notOurs / "keep.txt", std::vector<std::uint8_t>{1});
  // Named like ours, with a lock file, but others may enter it: not a folder we made.
  const fs::path shared = folderWithLock("QARNEshared");
  test::openFolderToOthers(shared);
  // A link at such a name to a folder of the user's: never followed.
  const fs::path victim = dir.file("victim");
  fs::create_directory(victim);
  test::makeFolderPrivate(victim);
  test::writeFileBytes(victim / "lock", std::vector<std::uint8_t>{});
  test::writeFileBytes(victim / "precious.txt", std::vector<std::uint8_t>{1});
  std::error_code linkError = std::make_error_code(std::errc::operation_not_supported);
#ifndef _WIN32  // Wine follows a Unix link without telling the program: POSIX shows what a link does
  fs::create_directory_symlink(victim, tmp / "QARNElinked", linkError);
#endif
  std::vector<fs::path> before;
  for (const auto& entry : fs::directory_iterator(tmp)) before.push_back(entry.path());
  ASSERT_EQ(before.size(), linkError ? 5u : 6u);

  // This run uses another state folder (another user's environment, sudo, a test suite): the
  // other image's folder is judged by its own record, which names its journal, not by this run's.
  test::ScopedEnvironment otherState{kStateVariable, dir.file("other-state").string()};

  test::RecordingRunView view;
  ASSERT_TRUE(run(view).completed()) << view.messages.at(0);
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_NE(std::find(view.calls.begin(), view.calls.end(),
                      "status Removed the leftover of an interrupted run: " + killed.string()),
            view.calls.end());
  EXPECT_TRUE(fs::exists(live / "0001.bin"));
  EXPECT_TRUE(fs::exists(notOurs / "keep.txt"));
  EXPECT_TRUE(fs::exists(shared / "0001.bin"));
  EXPECT_TRUE(fs::exists(victim / "precious.txt"));
  std::size_t journalFolders = 0;
  for (const auto& entry : fs::directory_iterator(tmp)) {
    const std::string name = entry.path().filename().string();
    if (name != "QARNElive1" && name != "QARNEnolock" && name != "QARNEshared" && name != "QARNElinked") ++journalFolders;
  }
  EXPECT_EQ(journalFolders, 1u) << "the other image's prepared data";
}

}  // namespace
}  // namespace quill
