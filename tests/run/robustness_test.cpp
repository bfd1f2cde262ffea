// Whatever fails, a run ends with one clear message, idle controls and no temporary file left, and
// a failure found before the first write leaves the image as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/fault_injection.h"
#include "run/patching/patch_run.h"
#include "support/entry_builder.h"
#include "support/patch_file_builder.h"
#include "support/recording_run_view.h"
#include "support/scoped_tmpdir.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

using platform::FileOperation;

struct Outcome {
  test::RecordingRunView view;
  int imageReads = 0;
  int imageWrites = 0;
};

// Runs the patch, failing the n-th operation of the given kind on the image (0: none), counting
// those of the run's own thread: the read-back beside the writing reads on a thread of its own, at
// moments that vary with the machine (its failures are tested with the interrupted runs).
Outcome runWithImageFault(const std::filesystem::path& image, const std::filesystem::path& patch,
                          FileOperation failing = FileOperation::Read, int occurrence = 0, int error = EIO) {
  Outcome outcome;
  std::atomic<int> reads{0};
  std::atomic<int> writes{0};
  const std::thread::id runThread = std::this_thread::get_id();
  platform::ScopedFaultHook hook(
      [&](FileOperation operation, const std::filesystem::path& path) -> std::optional<int> {
        if (path != image || std::this_thread::get_id() != runThread) return std::nullopt;
        int seen = 0;
        if (operation == FileOperation::Read)
          seen = ++reads;
        else if (operation == FileOperation::Write)
          seen = ++writes;
        else
          return std::nullopt;
        if (occurrence > 0 && operation == failing && seen == occurrence) return error;
        return std::nullopt;
      });
  test::runPatch(outcome.view, PatchJob{image, patch, RunMode::InPlace});
  outcome.imageReads = reads;
  outcome.imageWrites = writes;
  return outcome;
}

void expectOrderlyEnd(const test::RecordingRunView& view) {
  ASSERT_EQ(view.messages.size(), 1u);
  ASSERT_GE(view.calls.size(), 2u);
  EXPECT_EQ(view.calls.front(), "status Altering boot sectors");
  EXPECT_EQ(view.calls.back(), "message [Error] " + view.messages[0]);
}

class Robustness : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::filesystem::path tmp = dir.file("tmp");
  test::ScopedTmpdir tmpdir{tmp};
};

TEST_F(Robustness, AReadOrWriteFailingAtAnyStageEndsTheRunCleanly) {
  test::PatchFileBuilder()
      .entry(0, test::wholeFileEntry(1816576, {{5, {1}}}))
      .entry(21, test::wholeFileEntry(10, {{0, {2}}}))
      .writeTo(dir.file("p.qpf"));
  // A clean run first, to count the image's reads and writes.
  auto image = test::writeSyntheticImage(dir.file("image.bin"));
  const Outcome clean = runWithImageFault(image.path, dir.file("p.qpf"));
  ASSERT_EQ(clean.view.messages, std::vector<std::string>{"Operation complete."});
  ASSERT_GT(clean.imageWrites, 4);

  struct Fault {
    FileOperation operation;
    int occurrence;
    int error;
    const char* reason;
  };
  const int reads = clean.imageReads;
  const int writes = clean.imageWrites;
  for (const Fault& fault : {Fault{FileOperation::Read, 1, EIO, "Input/output error"},
                             Fault{FileOperation::Read, reads / 3, EIO, "Input/output error"},
                             Fault{FileOperation::Read, reads, EIO, "Input/output error"},
                             Fault{FileOperation::Write, 1, ENOSPC, "No space left on device"},
                             Fault{FileOperation::Write, writes / 2, ENOSPC, "No space left on device"},
                             Fault{FileOperation::Write, writes, EIO, "Input/output error"}}) {
    SCOPED_TRACE(std::string(fault.operation == FileOperation::Read ? "read " : "write ") +
                 std::to_string(fault.occurrence));
    image = test::writeSyntheticImage(dir.file("image.bin"));
    const Outcome outcome =
        runWithImageFault(image.path, dir.file("p.qpf"), fault.operation, fault.occurrence, fault.error);
    expectOrderlyEnd(outcome.view);
    const std::string& message = outcome.view.messages[0];
    EXPECT_NE(message.find(fault.reason), std::string::npos) << message;
    EXPECT_NE(message.find(image.path.string()), std::string::npos) << message;
    // Once something was written, the message says so.
    EXPECT_EQ(message.find("partly patched") != std::string::npos, outcome.imageWrites > 0) << message;
    if (outcome.imageWrites > 0) {
      // The prepared files stay for the next run, which finishes this one; stopped after its last
      // write (reading back), the image is patched whole, and the next run says so.
      EXPECT_FALSE(test::isEmptyFolder(tmp));
      const Outcome next = runWithImageFault(image.path, dir.file("p.qpf"));
      const bool wasWhole =
          std::find(next.view.calls.begin(), next.view.calls.end(),
                    "status Removed the journal of an earlier in-place run: every piece it was to write is on the "
                    "image, so the image is patched.") != next.view.calls.end();
      EXPECT_EQ(wasWhole, fault.operation == FileOperation::Read && fault.occurrence == reads);
      EXPECT_EQ(next.view.messages.at(0).rfind(wasWhole ? "Cannot patch this version" : "Operation complete.", 0), 0u)
          << next.view.messages.at(0);
    }
    EXPECT_TRUE(test::isEmptyFolder(tmp));
  }
}

TEST_F(Robustness, AnImageThatCannotBeOpenedForWritingIsRefused) {
  const auto image = test::writeSyntheticImage(dir.file("image.bin"));
  test::PatchFileBuilder::withOneChange().writeTo(dir.file("p.qpf"));
  platform::ScopedFaultHook readOnly(
      [&](FileOperation operation, const std::filesystem::path& path) -> std::optional<int> {
        if (operation == FileOperation::Open && path == image.path) return EROFS;
        return std::nullopt;
      });
  test::RecordingRunView view;
  test::runPatch(view, PatchJob{image.path, dir.file("p.qpf"), RunMode::InPlace});
  expectOrderlyEnd(view);
  EXPECT_EQ(view.messages[0].rfind("Cannot find or open original Iso.\n'" + image.path.string() + "': ", 0), 0u)
      << view.messages[0];
}

TEST_F(Robustness, APatchTruncatedAnywhereNeverCrashesAndIsCaughtBeforeWritingWhereItCanBe) {
  auto image = test::writeSyntheticImage(dir.file("image.bin"));
  for (bool readmeFirst : {false, true}) {
    const auto bytes = test::PatchFileBuilder()
                           .entry(0, test::wholeFileEntry(1816576, {{5, {1, 2}}}))
                           .entry(21, test::chunkedEntry(4, {test::ChunkChange::changed(12, {{8, {3}}})}))
                           .entry(31, test::wholeFileEntry(10, {{0, {4}}}))
                           .readmeFirst(readmeFirst)
                           .build();
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 0; cut < 25084; cut += 997) cuts.push_back(cut);  // all inside the fixed part
    for (std::size_t cut = 25084; cut < bytes.size(); ++cut) cuts.push_back(cut);
    int caughtBeforeWriting = 0;
    for (std::size_t cut : cuts) {
      SCOPED_TRACE((readmeFirst ? "README first, cut at " : "README last, cut at ") + std::to_string(cut));
      test::writeFileBytes(dir.file("p.qpf"), std::span<const std::uint8_t>(bytes).first(cut));
      const Outcome outcome = runWithImageFault(image.path, dir.file("p.qpf"));
      expectOrderlyEnd(outcome.view);
      EXPECT_TRUE(test::isEmptyFolder(tmp));
      const std::string& message = outcome.view.messages[0];
      if (outcome.imageWrites == 0) {
        EXPECT_NE(message.find("is damaged"), std::string::npos) << message;
        ++caughtBeforeWriting;
      } else {
        // Caught later (a file's own change records), or harmless (the cut fell in bytes nobody
        // reads): either way the user is told what happened.
        EXPECT_TRUE(message.find("partly patched") != std::string::npos || message == "Operation complete.")
            << message;
        image = test::writeSyntheticImage(dir.file("image.bin"));
      }
    }
    EXPECT_GT(caughtBeforeWriting, static_cast<int>(cuts.size()) / 2);
  }
}

}  // namespace
}  // namespace quill
