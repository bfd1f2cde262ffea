// Every way a run can end, at the run's boundary: the message the user sees, its caption, whether
// the image was written, and the exit code the command line gives for it.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <stdexcept>

#include "cli/exit_code.h"
#include "platform/byte_order.h"
#include "platform/file.h"
#include "platform/fault_injection.h"
#include "run/patch_run.h"
#include "support/entry_builder.h"
#include "support/patch_file_builder.h"
#include "support/recording_run_view.h"
#include "support/scoped_tmpdir.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

namespace fs = std::filesystem;

const std::string kPartlyPatched =
    "\n\nThe image may now be partly patched. Restore it from your copy before you try again.";

struct Ending {
  std::string name;
  RunResultKind kind;
  // Prepares the files in `dir` (image.bin, patch.qpf) and gives the fault hook for the run, if any.
  std::function<platform::FaultHook(const test::TempDir& dir)> prepare;
  std::function<std::string(const test::TempDir& dir)> text;
  std::optional<std::string> caption;
  bool imageWritten;
  int exitCode;
};

void writeRelease(const test::TempDir& dir, const test::SyntheticImageOptions& options = {}) {
  test::writeSyntheticImage(dir.file("image.bin"), options);
}

void writePatch(const test::TempDir& dir, const test::PatchFileBuilder& patch = {}) {
  patch.writeTo(dir.file("patch.qpf"));
}

// Sets one game file's size in the table (user data of sector 23 on); no release check covers it.
void setTableSize(const fs::path& image, std::size_t index, std::int32_t size) {
  const std::uint64_t byte = index * kGameFileEntrySize + 4;
  platform::File file(image, platform::OpenMode::ReadWriteExisting);
  file.seek((kGameFileTableSector + byte / kUserDataSize) * kRawSectorSize + kUserDataOffset + byte % kUserDataSize);
  std::array<std::uint8_t, 4> bytes;
  putU32le(bytes, static_cast<std::uint32_t>(size));
  file.write(bytes);
  file.close();
}

std::string quotedPath(const test::TempDir& dir, const char* name) { return "'" + dir.file(name).string() + "'"; }

constexpr std::int32_t kOversizedFile = 160 * 1024 * 1024;  // more than the second group's room

std::vector<Ending> endings() {
  const auto fixed = [](std::string text) { return [text](const test::TempDir&) { return text; }; };
  return {
      {"Completed", RunResultKind::Completed,
       [](const test::TempDir& dir) {
         writeRelease(dir);
         writePatch(dir);
         return platform::FaultHook{};
       },
       fixed("Operation complete."), std::nullopt, true, 0},
      {"ReleaseCheckFailed", RunResultKind::ReleaseCheckFailed,
       [](const test::TempDir& dir) {
         test::SyntheticImageOptions options;
         options.forgeExecutable = false;
         writeRelease(dir, options);
         writePatch(dir);
         return platform::FaultHook{};
       },
       fixed("Cannot patch this version of the game:\nincorrect CRC32 on file BOOTPRG.EXE."), "Error", false, 1},
      {"CannotOpenImage", RunResultKind::CannotOpenImage,
       [](const test::TempDir& dir) {
         writePatch(dir);
         return platform::FaultHook{};
       },
       fixed("Cannot find or open original Iso."), "Error", false, 1},
      {"CannotOpenPatch", RunResultKind::CannotOpenPatch,
       [](const test::TempDir& dir) {
         writeRelease(dir);
         return platform::FaultHook{};
       },
       fixed("Cannot find or open patch file."), "Error", false, 1},
      {"PatchDamaged", RunResultKind::PatchDamaged,
       [](const test::TempDir& dir) {
         writeRelease(dir);
         test::writeFileBytes(dir.file("patch.qpf"), std::vector<std::uint8_t>(100, 0));
         return platform::FaultHook{};
       },
       [](const test::TempDir& dir) {
         return "The patch file " + quotedPath(dir, "patch.qpf") +
                " is damaged: the file is shorter than its fixed part of 25084 bytes (at byte 100).";
       },
       "Error", false, 1},
      {"FileErrorAfterTheFirstWrite", RunResultKind::FileError,
       [](const test::TempDir& dir) {
         writeRelease(dir);
         writePatch(dir);
         const fs::path image = dir.file("image.bin");
         return platform::FaultHook([image](platform::FileOperation operation, const fs::path& path) -> std::optional<int> {
           if (operation == platform::FileOperation::Write && path == image) return ENOSPC;
           return std::nullopt;
         });
       },
       [](const test::TempDir& dir) {
         return "Cannot write to " + quotedPath(dir, "image.bin") + ": No space left on device." + kPartlyPatched;
       },
       "Error", true, 1},
      {"FilesDoNotFit", RunResultKind::FilesDoNotFit,
       [](const test::TempDir& dir) {
         writeRelease(dir);
         writePatch(dir, test::PatchFileBuilder().entry(patchEntryForGameFile(kSecondGroupFirstFile),
                                                        test::wholeFileEntry(kOversizedFile, {})));
         return platform::FaultHook{};
       },
       [](const test::TempDir&) {
         return "The patched game files do not fit on the disc: file 161 would end at sector " +
                std::to_string(kSecondGroupSector + kOversizedFile / kUserDataSize - 1) + ", past sector 278074." +
                kPartlyPatched;
       },
       "Error", true, 1},
      {"BadFileTable", RunResultKind::BadFileTable,
       [](const test::TempDir& dir) {
         writeRelease(dir);
         setTableSize(dir.file("image.bin"), 7, -5);
         writePatch(dir);
         return platform::FaultHook{};
       },
       fixed("The game's file table is damaged: file 7 has a negative size."), "Error", false, 1},
      {"InternalError", RunResultKind::InternalError,
       [](const test::TempDir& dir) {
         writeRelease(dir);
         writePatch(dir);
         return platform::FaultHook([](platform::FileOperation operation, const fs::path& path) -> std::optional<int> {
           if (operation == platform::FileOperation::Read && path.extension() == ".bin") {
             throw std::logic_error("an unforeseen fault");
           }
           return std::nullopt;
         });
       },
       fixed("The patch could not be applied: an unforeseen fault"), "Error", false, 1},
  };
}

class RunEndings : public ::testing::TestWithParam<Ending> {};

TEST_P(RunEndings, GiveTheirMessageCaptionWrittenFlagAndExitCode) {
  const Ending& ending = GetParam();
  test::TempDir dir;
  test::ScopedTmpdir tmpdir(dir.path());
  const platform::FaultHook hook = ending.prepare(dir);
  test::RecordingRunView view;
  RunResult result;
  {
    platform::ScopedFaultHook scoped(hook);
    result = PatchRun(std::make_unique<PatchJob>(PatchJob{&view, dir.file("image.bin"), dir.file("patch.qpf")}));
  }
  EXPECT_EQ(result.kind, ending.kind);
  EXPECT_EQ(result.imageWritten, ending.imageWritten);
  const RunMessage message = runMessage(result);
  EXPECT_EQ(message.text, ending.text(dir));
  EXPECT_EQ(message.caption, ending.caption);
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0], message.text);
  EXPECT_EQ(cli::exitCodeFor(result.kind), ending.exitCode);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, RunEndings, ::testing::ValuesIn(endings()),
                         [](const ::testing::TestParamInfo<Ending>& info) { return info.param.name; });

TEST(RunEndings, ACancelledRunExitsAsAnInterruptedCommandDoes) {
  EXPECT_EQ(cli::exitCodeFor(RunResultKind::Cancelled), 130);
}

}  // namespace
}  // namespace quill
