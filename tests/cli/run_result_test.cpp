// Every way a run can end, at the run's boundary: the message the user sees, its caption, whether
// the image was written, and the exit code the command line gives for it.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "cli/exit_code.h"
#include "platform/byte_order.h"
#include "platform/cancellation.h"
#include "platform/fault_injection.h"
#include "platform/file.h"
#include "run/patching/patch_run.h"
#include "support/entry_builder.h"
#include "support/patch_file_builder.h"
#include "support/recording_run_view.h"
#include "support/scoped_tmpdir.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

namespace fs = std::filesystem;

// After an in-place run's first write: "{prepared}" stands for the run's private folder, whose name
// is made unique by the run.
const std::string kPartlyPatched =
    "\n\nThe image is now partly patched. Patch it again: the next run on this image finishes this one from what it "
    "prepared in '{prepared}'. Leave that folder where it is.";

// The files of one case are made in `dir` (image.bin, patch.qpf); the case gives the fault hook for
// the run, if any, and the text the run must end with.
struct Prepared {
  // Given to a ScopedFaultHook only for the call to runPatch; a hook that captures an object keeps
  // it alive while the hook lives, which ImageInUse relies on.
  platform::FaultHook hook;
  // The exact text of the run's message; a "{prepared}" in it is replaced by result.preparedData
  // before it is compared.
  std::string text;
};

struct Ending {
  std::string name;
  // Compared with result.kind; `mode` picks Replace or InPlace for the PatchJob.
  RunResultKind kind;
  RunMode mode;
  // Makes the case's files in the TempDir; the test calls it once, after ScopedTmpdir has pointed
  // the temporary folder at that same folder.
  std::function<Prepared(const test::TempDir& dir)> prepare;
  std::optional<std::string> caption;
  // Compared with result.imageWritten: true for the completed runs and for the in-place write
  // failure, false for the rest.
  bool imageWritten;
  // Compared with cli::exitCodeFor(kind): 0 for Completed, 130 for Cancelled, 1 for every other
  // case here.
  int exitCode;
};

// Always dir/image.bin, the path the test hands to runPatch.
test::SyntheticImage writeRelease(const test::TempDir& dir, const test::SyntheticImageOptions& options = {}) {
  return test::writeSyntheticImage(dir.file("image.bin"), options);
}

void writePatch(const test::TempDir& dir, const test::PatchFileBuilder& patch = test::PatchFileBuilder::withOneChange()) {
  patch.writeTo(dir.file("patch.qpf"));
}

// Sets one game file's size in the table (user data of sector 23 on); no release check covers it.
void setTableSize(const fs::path& image, std::size_t index, std::int32_t size) {
  // The size field sits 4 bytes into each entry of kGameFileEntrySize bytes, so index 7 gives 7 *
  // kGameFileEntrySize + 4, counted in the table's user data.
  const std::uint64_t byte = index * kGameFileEntrySize + 4;
  platform::File file(image, platform::OpenMode::ReadWriteExisting);
  // The byte offset is split into a sector after kGameFileTableSector and an offset inside that
  // sector's user data, which begins kUserDataOffset bytes into the raw sector.
  file.seek((kGameFileTableSector + byte / kUserDataSize) * kRawSectorSize + kUserDataOffset + byte % kUserDataSize);
  std::array<std::uint8_t, 4> bytes;
  // A negative size goes in little-endian as its 32-bit two's complement.
  putU32le(bytes, static_cast<std::uint32_t>(size));
  file.write(bytes);
  file.close();
}

// The single-quoted form the expected messages use for paths.
std::string quotedPath(const test::TempDir& dir, const char* name) { return "'" + dir.file(name).string() + "'"; }

constexpr std::int32_t kOversizedFile = 160 * 1024 * 1024;  // more than the second group's room

// For cases that need the default release, the default one-change patch, and at most a hook.
Prepared releaseAndPatch(const test::TempDir& dir, std::string text, platform::FaultHook hook = {}) {
  writeRelease(dir);
  writePatch(dir);
  return {std::move(hook), std::move(text)};
}

std::vector<Ending> endings() {
  using Kind = RunResultKind;
  const RunMode replace = RunMode::Replace;
  return {
      {"Completed", Kind::Completed, replace,
       [](const test::TempDir& dir) { return releaseAndPatch(dir, "Operation complete."); }, std::nullopt, true, 0},
      {"CompletedInPlace", Kind::Completed, RunMode::InPlace,
       [](const test::TempDir& dir) { return releaseAndPatch(dir, "Operation complete."); }, std::nullopt, true, 0},
      {"ReleaseCheckFailed", Kind::ReleaseCheckFailed, replace,
       [](const test::TempDir& dir) {
         test::SyntheticImageOptions options;
         options.forgeSector22 = false;
         options.forgeExecutable = false;
         writeRelease(dir, options);
         writePatch(dir);
         // Without the forged sector 22 and executable, the release check fails at sector 22.
         return Prepared{{}, "Cannot patch this version of the game:\nincorrect CRC32 on sector 22."};
       },
       "Error", false, 1},
      {"CannotOpenImage", Kind::CannotOpenImage, replace,
       [](const test::TempDir& dir) {
         // No image is written, so opening it fails with "No such file or directory".
         writePatch(dir);
         return Prepared{{}, "Cannot find or open original Iso.\n" + quotedPath(dir, "image.bin") +
                                 ": No such file or directory."};
       },
       "Error", false, 1},
      {"CannotOpenPatch", Kind::CannotOpenPatch, replace,
       [](const test::TempDir& dir) {
         writeRelease(dir);
         return Prepared{{}, "Cannot find or open patch file.\n" + quotedPath(dir, "patch.qpf") +
                                 ": No such file or directory."};
       },
       "Error", false, 1},
      {"PatchDamaged", Kind::PatchDamaged, replace,
       [](const test::TempDir& dir) {
         writeRelease(dir);
         // 100 zero bytes: shorter than the patch's 25084-byte fixed part, so reading stops at
         // byte 100.
         test::writeFileBytes(dir.file("patch.qpf"), std::vector<std::uint8_t>(100, 0));
         return Prepared{{}, "The patch file " + quotedPath(dir, "patch.qpf") +
                                 " is damaged: the file is shorter than its fixed part of 25084 bytes (at byte 100)."};
       },
       "Error", false, 1},
      {"FileErrorAfterTheFirstWriteInPlace", Kind::FileError, RunMode::InPlace,
       [](const test::TempDir& dir) {
         const fs::path image = dir.file("image.bin");
         return releaseAndPatch(
             dir, "Cannot write to " + quotedPath(dir, "image.bin") + ": No space left on device." + kPartlyPatched,
             [image](platform::FileOperation operation, const fs::path& path) -> std::optional<int> {
               // Only writes to the image itself fail; other writes go through. The case expects
               // imageWritten true and the partly-patched text.
               if (operation == platform::FileOperation::Write && path == image) return ENOSPC;
               return std::nullopt;
             });
       },
       "Error", true, 1},
      {"FilesDoNotFit", Kind::FilesDoNotFit, replace,
       [](const test::TempDir& dir) {
         writeRelease(dir);
         writePatch(dir, test::PatchFileBuilder().entry(patchEntryForGameFile(kSecondGroupFirstFile),
                                                        test::wholeFileEntry(kOversizedFile, {})));
         // The end sector is found by laying the oversized file from kSecondGroupSector,
         // kOversizedFile / kUserDataSize sectors long, minus one for the last sector.
         return Prepared{{}, "The patched game files do not fit on the disc: file 161 would end at sector " +
                                 std::to_string(kSecondGroupSector + kOversizedFile / kUserDataSize - 1) +
                                 ", past sector 278074."};
       },
       "Error", false, 1},
      {"BadFileTable", Kind::BadFileTable, replace,
       [](const test::TempDir& dir) {
         writeRelease(dir);
         // File 7 gets a negative size, which the table check reports as -5.
         setTableSize(dir.file("image.bin"), 7, -5);
         writePatch(dir);
         return Prepared{{}, "The game's file table is damaged: file 7 has a negative size (-5)."};
       },
       "Error", false, 1},
      {"ImageInUse", Kind::ImageInUse, replace,
       [](const test::TempDir& dir) {
         writeRelease(dir);
         writePatch(dir);
         // Another run holds the image for as long as the hook lives.
         auto other = std::make_shared<platform::File>(dir.file("image.bin"), platform::OpenMode::ReadOnly);
         EXPECT_TRUE(other->tryLockExclusive());
         // The hook passes every operation through; it is there only to keep `other`, and the lock
         // it holds, alive during the run.
         return Prepared{[other](platform::FileOperation, const fs::path&) -> std::optional<int> { return std::nullopt; },
                         "The image is in use by another run."};
       },
       "Error", false, 1},
      {"NoRoomForCopy", Kind::NoRoomForCopy, replace,
       [](const test::TempDir& dir) {
         writeRelease(dir);
         writePatch(dir);
         // The default README takes one sector at 278075, past the synthetic image's end.
         const std::uint64_t needed =
             std::max<std::uint64_t>(fs::file_size(dir.file("image.bin")), (kReadmeSector + 1) * kRawSectorSize);
         // The message rounds up to whole MB: 1,000,001 bytes needed gives (1,000,001 + 999,999) /
         // 1,000,000 = 2 MB.
         return Prepared{
             [](platform::FileOperation operation, const fs::path&) -> std::optional<int> {
               // Every free-space query fails with ENOSPC, so the message reports 0 MB free.
               if (operation == platform::FileOperation::FreeSpace) return ENOSPC;
               return std::nullopt;
             },
             "There is not enough free space for a working copy of the image in '" + dir.path().string() +
                 "': it needs " + std::to_string((needed + 999'999) / 1'000'000) + " MB, and 0 MB are free."};
       },
       "Error", false, 1},
      {"RefusedShortImage", Kind::Refused, replace,
       [](const test::TempDir& dir) {
         const test::SyntheticImage image = writeRelease(dir);
         writePatch(dir);
         // One past the last sector any game file reaches, each file's lba plus its sectors; the
         // message names reach - 1.
         std::uint64_t reach = 0;
         for (std::size_t i = 0; i < kGameFileCount; ++i) {
           reach = std::max<std::uint64_t>(reach, image.table[i].lba + sectorsForBytes(image.table[i].size));
         }
         fs::resize_file(image.path, 949 * kRawSectorSize);  // the checked sectors, and no game file
         return Prepared{{}, "The image " + quotedPath(dir, "image.bin") +
                                 " is cut short: it holds 949 sectors, but the game's files reach sector " +
                                 std::to_string(reach - 1) + "."};
       },
       "Error", false, 1},
      {"Cancelled", Kind::Cancelled, replace,
       [](const test::TempDir& dir) {
         return releaseAndPatch(dir, "Cancelled. The image is unchanged.",
                                [](platform::FileOperation operation, const fs::path& path) -> std::optional<int> {
                                  // Cancels on every read of image.bin, so the run stops during
                                  // its reads, before any write, and the image is unchanged.
                                  if (operation == platform::FileOperation::Read && path.filename() == "image.bin") {
                                    test::cancelRunningRun();
                                  }
                                  return std::nullopt;
                                });
       },
       "Error", false, 130},
      {"InternalError", Kind::InternalError, replace,
       [](const test::TempDir& dir) {
         return releaseAndPatch(dir, "The patch could not be applied: an unforeseen fault",
                                [](platform::FileOperation operation, const fs::path& path) -> std::optional<int> {
                                  if (operation == platform::FileOperation::Read && path.extension() == ".bin") {
                                    // A throw from the hook is not a file error: the run reports
                                    // InternalError carrying the exception's text.
                                    throw std::logic_error("an unforeseen fault");
                                  }
                                  return std::nullopt;
                                });
       },
       "Error", false, 1},
  };
}

// One test for each entry of endings(), named after the entry.
class RunEndings : public ::testing::TestWithParam<Ending> {};

TEST_P(RunEndings, GiveTheirMessageCaptionWrittenFlagAndExitCode) {
  const Ending& ending = GetParam();
  test::TempDir dir;
  // Points the temporary folder at `dir`, so whatever the run leaves there is caught by the final
  // check of the folder.
  test::ScopedTmpdir tmpdir(dir.path());
  Prepared prepared = ending.prepare(dir);
  test::RecordingRunView view;
  RunResult result;
  {
    // The hook takes part only in runPatch; the scope ends before the result is checked.
    platform::ScopedFaultHook scoped(std::move(prepared.hook));
    result = test::runPatch(view, PatchJob{dir.file("image.bin"), dir.file("patch.qpf"), ending.mode});
  }
  EXPECT_EQ(result.kind, ending.kind);
  EXPECT_EQ(result.imageWritten, ending.imageWritten);
  const RunMessage message = runMessage(result);
  // Only the in-place failure has a "{prepared}"; 10 is its length. The run must have reported a
  // prepared-data folder to put in its place.
  if (const std::size_t at = prepared.text.find("{prepared}"); at != std::string::npos) {
    EXPECT_FALSE(result.preparedData.empty());
    prepared.text.replace(at, 10, result.preparedData.string());
  }
  EXPECT_EQ(message.text, prepared.text);
  EXPECT_EQ(message.caption, ending.caption);
  // The view gets exactly one message, and it is the text runMessage builds from the result.
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0], message.text);
  EXPECT_EQ(cli::exitCodeFor(result.kind), ending.exitCode);
  // Whatever the ending, nothing of the run is left beside the image.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    // Any leftover of the run beside the image would carry ".quillmere-" in its name.
    EXPECT_EQ(entry.path().filename().string().find(".quillmere-"), std::string::npos) << entry.path();
  }
}

// The case's `name` becomes the test name, so each must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(EveryKind, RunEndings, ::testing::ValuesIn(endings()),
                         [](const ::testing::TestParamInfo<Ending>& caseInfo) { return caseInfo.param.name; });

}  // namespace
}  // namespace quill
