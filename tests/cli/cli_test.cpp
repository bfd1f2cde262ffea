#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <string>

#include "platform/file.h"
#include "platform/path_text.h"
#include "support/image_inspection.h"
#include "support/patch_file_builder.h"
#include "support/run_command.h"
#include "support/sample_release.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

using Result = test::CommandResult;

// Quoting keeps paths with spaces, quotes or non-ASCII letters as one shell word, so the program
// gets each path whole.
std::string quoted(const std::string& text) { return test::shellQuoted(text); }

// The environment text goes before the program path, so it must read like "NAME=value " with a
// trailing space. The shell then sets it for this one command only. The appended 2>&1 puts
// "Error:" lines into the same output the tests compare.
Result runCli(const std::string& arguments, const std::string& environment = "") {
  return test::runCommand(environment + std::string(PATCHER_CLI_PATH) + " " + arguments + " 2>&1");
}

TEST(PatcherCli, InfoPrintsTheFiveLinesOfTheHeader) {
  test::TempDir dir;
  test::PatchFileBuilder().version(u"1.0").changelog(u"All dialogue translated.").writeTo(dir.file("p.qpf"));
  const Result result = runCli("info " + quoted(dir.file("p.qpf").string()));
  EXPECT_EQ(result.exitCode, 0);
  // The header prints as five lines: the title, the version, a blank line, "Changelog:" and the
  // changelog text.
  EXPECT_EQ(result.output, "Tarnveil translation\nVersion 1.0\n\nChangelog:\nAll dialogue translated.\n");
}

TEST(PatcherCli, FailuresAndUsageErrorsGiveTheirExitCodes) {
  test::TempDir dir;
  test::PatchFileBuilder().writeTo(dir.file("p.qpf"));
  // One raw sector of 2352 zero bytes, so the image exists and only the missing patch can be
  // blamed in the second case.
  test::writeFileBytes(dir.file("image.bin"), std::vector<std::uint8_t>(2352, 0));
  struct Case {
    std::string arguments;
    int exitCode;
    std::string expected;
  };
  const std::string image = quoted(dir.file("image.bin").string());
  const std::string patch = quoted(dir.file("p.qpf").string());
  const std::string missing = quoted(dir.file("missing").string());
  // A file that cannot be opened gives 1. A missing PATCH argument is caught by the argument
  // parser before any file is opened and gives 2.
  for (const Case& c : {
           Case{"apply " + missing + " " + patch, 1, "Error: Cannot find or open original Iso.\n"},
           Case{"apply " + image + " " + missing, 1, "Error: Cannot find or open patch file.\n"},
           Case{"info " + missing, 1, "Error: Cannot find or open patch file.\n"},
           Case{"apply " + image, 2, "PATCH is required"},
       }) {
    SCOPED_TRACE(c.arguments);
    const Result result = runCli(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode);
    // The output only has to contain the expected text, because usage errors add the parser's help
    // after their first line.
    EXPECT_NE(result.output.find(c.expected), std::string::npos) << result.output;
  }
}

TEST(PatcherCli, ChecksPatchesAndRecognisesAPatchedImage) {
  test::TempDir dir;
  const auto release = test::writeSampleRelease(dir.path());
  const std::string image = quoted(release.image.path.string());

  // The untouched sample release passes all three release checks.
  const Result check = runCli("check " + image);
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_NE(check.output.find("Executable BOOTPRG.EXE: ok"), std::string::npos) << check.output;

  const Result apply = runCli("apply " + image + " " + quoted(release.patchPath.string()));
  EXPECT_EQ(apply.exitCode, 0) << apply.output;
  // An exact comparison also fixes the order of the four stages and shows that no stage is printed
  // twice.
  EXPECT_EQ(apply.output,
            "Altering boot sectors\nPatching game files\nFinishing the patched image\nVerifying the patched image\n"
            "Operation complete.\n");  // no progress bar when the output is not a terminal, the last line once

  // After the patch, sector 22 no longer has the release's CRC32, so check fails with 1 and calls
  // the image already patched rather than a foreign release.
  const Result again = runCli("check " + image);
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.output.find("Root directory (sector 22): incorrect CRC32"), std::string::npos) << again.output;
  EXPECT_NE(again.output.find("looks already patched"), std::string::npos) << again.output;

  // A second apply is refused for the same reason, so the patch is never applied on top of itself.
  const Result reapply = runCli("apply " + image + " " + quoted(release.patchPath.string()));
  EXPECT_EQ(reapply.exitCode, 1);
  EXPECT_NE(reapply.output.find("Error: Cannot patch this version of the game:\nincorrect CRC32 on sector 22."),
            std::string::npos)
      << reapply.output;
}

TEST(PatcherCli, CheckNamesTheFailingCheckOfAnotherRelease) {
  test::TempDir dir;
  test::SyntheticImageOptions options;
  // With neither sector 22 nor the executable forged, only sectors 916 to 948 match the release.
  // The output then lists all three checks in order, followed by the verdict.
  options.forgeSector22 = false;
  options.forgeExecutable = false;
  const auto image = test::writeSyntheticImage(dir.file("other.bin"), options);
  const Result check = runCli("check " + quoted(image.path.string()));
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_EQ(check.output,
            "Root directory (sector 22): incorrect CRC32\nSectors 916 to 948: ok\nExecutable BOOTPRG.EXE: incorrect CRC32\n"
            "This is not the release of the game the patch was made for.\n");
  // A missing image also makes check fail with 1, not a usage error.
  EXPECT_EQ(runCli("check " + quoted(dir.file("missing.bin").string())).exitCode, 1);
}

// A user's folder named with letters beyond ASCII (and beyond any one Windows code page): the
// paths reach the core whole, and a message names a missing file as the user wrote it.
TEST(PatcherCli, PathsWithNonAsciiLettersArePatchedAndNamedInMessages) {
  test::TempDir dir;
  // The folder's name mixes accented Latin letters with CJK ones. The expected texts are built
  // with pathText, the same conversion that turns a path into the text the program is given.
  const std::filesystem::path folder = dir.path() / platform::pathFromText("\u00dcbersetzung \u00f1 \u65e5\u672c");
  std::filesystem::create_directory(folder);
  const auto release = test::writeSampleRelease(folder);
  const std::string image = quoted(platform::pathText(release.image.path));
  const std::string patch = quoted(platform::pathText(release.patchPath));

  EXPECT_EQ(runCli("info " + patch).exitCode, 0);
  const Result check = runCli("check " + image);
  EXPECT_EQ(check.exitCode, 0) << check.output;
  const Result apply = runCli("apply " + image + " " + patch);
  EXPECT_EQ(apply.exitCode, 0) << apply.output;
  EXPECT_NE(apply.output.find("Operation complete."), std::string::npos) << apply.output;
  const Result verify = runCli("verify " + image);
  EXPECT_EQ(verify.exitCode, 0) << verify.output;

  // The missing file's own name is non-ASCII too, so the message must echo the name back exactly
  // as written.
  const std::string missing = platform::pathText(folder / platform::pathFromText("fehlt-\u00e9.bin"));
  const Result refused = runCli("verify " + quoted(missing));
  EXPECT_EQ(refused.exitCode, 1);
  // check, apply and verify say it alike.
  EXPECT_EQ(refused.output, "Error: Cannot find or open original Iso.\n'" + missing + "': No such file or directory.\n");
}

// Another run's lock, held here for the length of the command: the same refusal on every system.
TEST(PatcherCli, AnImageLockedByAnotherRunIsLeftAlone) {
  test::TempDir dir;
  const auto release = test::writeSampleRelease(dir.path());
  // The lock is held by this test process on a read-only handle. The assertion matters: if the
  // lock could not be taken, the refusal below would prove nothing.
  platform::File holder(release.image.path, platform::OpenMode::ReadOnly);
  ASSERT_TRUE(holder.tryLockExclusive());
  const Result apply = runCli("apply " + quoted(release.image.path.string()) + " " + quoted(release.patchPath.string()));
  EXPECT_EQ(apply.exitCode, 1);
  // The run gets as far as its first stage line before it meets the lock, and it stops there.
  EXPECT_EQ(apply.output, "Altering boot sectors\nError: The image is in use by another run.\n");
  const Result check = runCli("check " + quoted(release.image.path.string()));
  // Exit 0 from check shows the release checks still pass, so the refused run wrote nothing.
  EXPECT_EQ(check.exitCode, 0) << "the image is unchanged: " << check.output;
}

TEST(PatcherCli, HelpAndVersion) {
  const Result help = runCli("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("apply"), std::string::npos);
  const Result version = runCli("--version");
  EXPECT_EQ(version.exitCode, 0);
  // The release's full version, from the one the build is configured with (the package has it too).
  EXPECT_EQ(version.output.rfind("patcher-cli (Quillmere) " QUILL_RELEASE_VERSION "\n", 0), 0u) << version.output;
  EXPECT_NE(version.output.find("CLI11"), std::string::npos) << "names the library built in: " << version.output;
}

// A user who gives no command, or one that does not exist, is told so and shown the usage; help
// names the program as it was called.
TEST(PatcherCli, UsageIsShownWhereTheCommandIsMissingOrUnknown) {
  const std::string usage = "Usage: patcher-cli [OPTIONS] SUBCOMMAND";
  // Each case gives the arguments, the exit code, a prefix the output must start with, and a text
  // found anywhere in it.
  const struct {
    const char* arguments;
    int exitCode;
    std::string start;  // the output begins with this
    std::string holds;  // and holds this
  } cases[] = {
      {"", 2, "Applies a Tarnveil translation patch", usage},
      {"nosuch", 2, "patcher-cli: unknown command 'nosuch'\n\n", usage},
      {"nosuch x.bin", 2, "patcher-cli: unknown command 'nosuch'\n\n", usage},
      {"help nosuch", 2, "patcher-cli: unknown command 'nosuch'\n\n", usage},
      {"help", 0, "Applies a Tarnveil translation patch", usage},
      {"help apply", 0, "Patch the image.", "Usage: patcher-cli apply [OPTIONS] IMAGE PATCH"},
      {"apply --help", 0, "Patch the image.", "Usage: patcher-cli apply [OPTIONS] IMAGE PATCH"},
      {"help check", 0, "Make the three release checks", "Usage: patcher-cli check [OPTIONS] IMAGE"},
  };
  // A missing or unknown command gives 2, even when it is asked for through help. Help that is
  // asked for gives 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Result result = runCli(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.output.rfind(c.start, 0), 0u) << result.output;
    EXPECT_NE(result.output.find(c.holds), std::string::npos) << result.output;
  }
}

}  // namespace
}  // namespace quill

namespace quill {
namespace {

TEST(PatcherCliCueSheets, AreAcceptedWhereverAnImageIsAndRefusedWithTheirReason) {
  test::TempDir dir;
  const auto release = test::writeSampleRelease(dir.path());
  std::filesystem::create_directory(dir.file("sheets"));
  // The track lines shared by every sheet: one raw-sector data track starting at 00:00:00.
  const std::string track = "  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
  const auto writeSheet = [&](const char* name, const std::string& text) {
    const auto path = dir.file("sheets") / name;
    const std::string bytes = text;
    test::writeFileBytes(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    return quoted(path.string());
  };
  const std::string imageName = release.image.path.filename().string();
  // The sheet lives in a subfolder and names the image as "../name". A pass therefore means the
  // program resolves FILE against the sheet's folder, not the working directory.
  const std::string relative = writeSheet("game.cue", "FILE \"../" + imageName + "\" BINARY\n" + track);
  // A second data track, which the program refuses with a reason that names the data track.
  const std::string twoTracks = writeSheet(
      "two.cue", "FILE \"../" + imageName + "\" BINARY\n" + track + "  TRACK 02 MODE2/2352\n    INDEX 01 10:00:00\n");
  // A sheet whose file does not exist, which must be refused with the missing file's name.
  const std::string missing = writeSheet("missing.cue", "FILE \"gone.bin\" BINARY\n" + track);
  const std::string patch = quoted(release.patchPath.string());

  const Result check = runCli("check " + relative);
  EXPECT_EQ(check.exitCode, 0) << check.output;
  // Both bad sheets use the same error opening, but each must also name its own reason.
  for (const auto& [sheet, expected] : {std::pair{twoTracks, "data track"}, std::pair{missing, "gone.bin"}}) {
    SCOPED_TRACE(sheet);
    const Result refused = runCli("apply " + sheet + " " + patch);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("Error: Cannot use the cue sheet"), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find(expected), std::string::npos) << refused.output;
  }
  const Result apply = runCli("apply " + relative + " " + patch);
  EXPECT_EQ(apply.exitCode, 0) << apply.output;
  EXPECT_EQ(runCli("verify " + relative).exitCode, 0);
  // Patching through the sheet changed the image it points to, since a later check through the
  // same sheet sees it as already patched.
  EXPECT_NE(runCli("check " + relative).output.find("looks already patched"), std::string::npos);
}

#ifndef _WIN32  // the environment is set the POSIX shell's way
// CHD images wherever an image is, through a stand-in chdman whose "CHD" is the raw image itself.
TEST(PatcherCliChd, IsAcceptedWhereverAnImageIsAndMissingChdmanIsExplained) {
  test::TempDir dir;
  const auto release = test::writeSampleRelease(dir.path());
  const auto chd = dir.file("Tarnveil (Disc 1).chd");
  std::filesystem::rename(release.image.path, chd);
  const std::string withStandIn = "PATH=" + quoted(std::filesystem::path(QUILL_STAND_IN_CHDMAN).parent_path().string()) + " ";
  const std::string image = quoted(chd.string());

  const Result check = runCli("check " + image, withStandIn);
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_NE(check.output.find("it can be patched"), std::string::npos) << check.output;
  const Result verify = runCli("verify " + image, withStandIn);
  EXPECT_EQ(verify.exitCode, 0) << verify.output;
  EXPECT_NE(verify.output.find("The image is whole."), std::string::npos) << verify.output;
  const Result extract = runCli("extract " + image + " " + quoted(dir.file("files").string()), withStandIn);
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  EXPECT_TRUE(std::filesystem::exists(dir.file("files")));

  const test::FileDigest before = test::digestFile(chd);
  // PATH now points at the extracted files, a folder with no chdman in it.
  const Result missing = runCli("apply " + image + " " + quoted(release.patchPath.string()),
                                "PATH=" + quoted(dir.file("files").string()) + " ");
  // The missing-chdman refusal is checked only where /usr/games/chdman is absent, since that file
  // would give the run a chdman outside PATH.
  if (!std::filesystem::exists("/usr/games/chdman")) {
    EXPECT_EQ(missing.exitCode, 1) << missing.output;
    EXPECT_NE(missing.output.find("chdman was not found"), std::string::npos) << missing.output;
    EXPECT_NE(missing.output.find("mame-tools"), std::string::npos) << missing.output;
    // The refusal comes before any write, so the CHD's bytes are the same as before.
    EXPECT_EQ(test::digestFile(chd), before);
  }
  const Result apply = runCli("apply " + image + " " + quoted(release.patchPath.string()), withStandIn);
  EXPECT_EQ(apply.exitCode, 0) << apply.output;
  // Only a CHD run adds the compression stage, and its bytes must change afterwards.
  EXPECT_NE(apply.output.find("Compressing the patched image\n"), std::string::npos) << apply.output;
  EXPECT_NE(test::digestFile(chd), before);
}
#endif

// A single-file rip of a mixed-mode disc: the audio track follows the data in the same file.
TEST(PatcherCliCueSheets, NameTheTracksReadOnlyTheDataTrackAndNeverPatchIntoTheAudio) {
  test::TempDir dir;
  const auto release = test::writeSampleRelease(dir.path());
  // The count of 2352-byte raw sectors in the data track, taken before the audio is appended.
  const std::uint64_t dataSectors = std::filesystem::file_size(release.image.path) / 2352;
  {
    // Two hundred sectors of a repeating non-zero byte pattern, so the audio is not mistaken for
    // empty data and fails as data if it is read that way.
    std::vector<std::uint8_t> audio(200 * 2352);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<std::uint8_t>(i * 7 + 3);
    platform::File image(release.image.path, platform::OpenMode::ReadWriteExisting);
    // The audio is written at the file's current end, so it follows the data track in the same
    // file.
    image.seek(image.length());
    image.write(audio);
  }
  // Turns a sector count into minutes:seconds:frames at 75 frames a second, which is 4500 frames a
  // minute. For example, 1000 sectors gives 0 minutes, 1000/75 = 13 seconds, and 1000%75 = 25
  // frames, that is "00:13:25".
  const auto msf = [](std::uint64_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", unsigned(n / 4500), unsigned(n / 75 % 60), unsigned(n % 75));
    return std::string(text);
  };
  // Track 2 starts at the first sector after the data, so the sheet splits the file exactly where
  // the audio begins.
  const std::string sheetText = "FILE \"image.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                "  TRACK 02 AUDIO\n    INDEX 01 " + msf(dataSectors) + "\n";
  test::writeFileBytes(dir.file("image.cue"), std::vector<std::uint8_t>(sheetText.begin(), sheetText.end()));
  const std::string sheet = quoted(dir.file("image.cue").string());
  // The data track is listed as sectors 0 to dataSectors-1. The audio track is listed from
  // dataSectors on and is marked as not read.
  const std::string tracks = "Track 1: MODE2/2352, the data track, sectors 0 to " + std::to_string(dataSectors - 1) +
                             " of 'image.bin'\nTrack 2: AUDIO, from sector " + std::to_string(dataSectors) +
                             " of 'image.bin', not read\n";

  const Result check = runCli("check " + sheet);
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_TRUE(check.output.starts_with(tracks)) << check.output;
  const Result verify = runCli("verify " + sheet);
  EXPECT_EQ(verify.exitCode, 0) << verify.output;
  EXPECT_TRUE(verify.output.starts_with(tracks)) << verify.output;
  // Verify counts only the data track's sectors, not the whole file.
  EXPECT_NE(verify.output.find("Sectors: " + std::to_string(dataSectors) + " "), std::string::npos) << verify.output;
  // Without the sheet, the appended audio sectors are read as data and fail verification.
  EXPECT_NE(runCli("verify " + quoted(release.image.path.string())).exitCode, 0) << "bare, the audio is read as data";

  const test::FileDigest before = test::digestFile(release.image.path);
  // Apply is refused both through the sheet and on the bare file, and the message mentions
  // overwriting.
  for (const std::string& image : {sheet, quoted(release.image.path.string())}) {
    const Result apply = runCli("apply " + image + " " + quoted(release.patchPath.string()));
    EXPECT_EQ(apply.exitCode, 1) << apply.output;
    EXPECT_NE(apply.output.find("overwrite"), std::string::npos) << apply.output;
  }
  // Neither refusal changed a byte of the file.
  EXPECT_EQ(test::digestFile(release.image.path), before);
}

}  // namespace
}  // namespace quill

namespace quill {
namespace {

TEST(PatcherCliMessages, NameThePathAndTheReasonAndWhatTheUserMayHaveDoneWrong) {
  test::TempDir dir;
  const auto release = test::writeSampleRelease(dir.path());
  const std::string image = quoted(release.image.path.string());
  const std::string patch = quoted(release.patchPath.string());
  const std::string text = dir.file("notes.txt").string();
  // Six bytes of text, shorter than a patch file's fixed part, so info rejects it for its length.
  test::writeFileBytes(text, std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});

  struct Case {
    std::string arguments;
    int exitCode;
    std::string expected;
  };
  // Cases: a missing image, a folder given as the image (to apply and to check), a text file given
  // as a patch, and image and patch given in swapped order.
  for (const Case& c : {
           Case{"apply " + quoted(dir.file("missing.bin").string()) + " " + patch, 1,
                "Error: Cannot find or open original Iso.\n'" + dir.file("missing.bin").string() +
                    "': No such file or directory.\n"},
           Case{"apply " + quoted(dir.path().string()) + " " + patch, 1,
                "Error: Cannot find or open original Iso.\n'" + dir.path().string() + "': Is a directory.\n"},
           Case{"check " + quoted(dir.path().string()), 1, "'" + dir.path().string() + "': Is a directory.\n"},
           Case{"info " + quoted(text), 1, "Error: '" + text + "' is not a patch file: the file is shorter than its fixed part"},
           Case{"apply " + patch + " " + image, 1, "seem to be given the wrong way round"},
       }) {
    SCOPED_TRACE(c.arguments);
    const Result result = runCli(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_NE(result.output.find(c.expected), std::string::npos) << result.output;
  }

  // The second apply names the CRC32 failure on sector 22 first, then says the image looks already
  // patched.
  ASSERT_EQ(runCli("apply " + image + " " + patch).exitCode, 0);
  const Result again = runCli("apply " + image + " " + patch);
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.output.find("incorrect CRC32 on sector 22.\nThis image looks already patched"), std::string::npos)
      << again.output;
}

#ifndef _WIN32
// Root reads any file, so the unreadable image is tried as an unprivileged user.
TEST(PatcherCliMessages, AnUnreadableImageIsNamedWithItsReason) {
  // Changing to another user with setpriv needs root. The run then uses user and group 65534,
  // which the test's comment calls nobody.
  if (::geteuid() != 0 || !test::commandExists("setpriv")) GTEST_SKIP() << "needs root and setpriv to act as nobody";
  const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  // Without execute rights on the folders above the build, that user could not start the program
  // at all, and the test would fail for the wrong reason.
  if (test::runCommand(asNobody + PATCHER_CLI_PATH + " --version > /dev/null 2>&1").exitCode != 0) {
    GTEST_SKIP() << "nobody cannot run the program from this folder";
  }
  test::TempDir dir;
  // The folder is opened to everyone so the user can reach the file. The file itself has no
  // permissions, so opening it fails with "Permission denied" rather than "not found".
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  const auto image = dir.file("locked.bin");
  test::writeFileBytes(image, std::vector<std::uint8_t>(2352, 0));
  std::filesystem::permissions(image, std::filesystem::perms::none);
  const Result result =
      test::runCommand(asNobody + PATCHER_CLI_PATH + " check " + quoted(image.string()) + " 2>&1");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("'" + image.string() + "': Permission denied."), std::string::npos) << result.output;
}
#endif

}  // namespace
}  // namespace quill
