#include "run/checks/later_tracks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image/sector_encoder.h"
#include "platform/fault_injection.h"
#include "platform/file.h"
#include "platform/path_text.h"
#include "run/patching/patch_run.h"
#include "support/image_inspection.h"
#include "support/recording_run_view.h"
#include "support/sample_release.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

using test::TempDir;

constexpr std::uint64_t kPregapSectors = 150;  // two seconds of silence before an audio track
constexpr std::uint64_t kAudioSectors = 300;
constexpr std::uint64_t kTrailingSectors = 40;

// 44.1 kHz stereo 16-bit samples of a tone: never the sync pattern.
std::vector<std::uint8_t> audioSectors(std::uint64_t count) {
  std::vector<std::uint8_t> bytes(count * kRawSectorSize);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto sample = static_cast<std::int16_t>(8000 * std::sin(static_cast<double>(i / 4) * 0.0627));
    bytes[i] = static_cast<std::uint8_t>(sample & 0xFF);
    bytes[i + 1] = static_cast<std::uint8_t>((sample >> 8) & 0xFF);
  }
  return bytes;
}

// Empty Mode 2 sectors, each with its own address, as a mastering tool leaves after the last file.
std::vector<std::uint8_t> emptyDataSectors(std::uint64_t first, std::uint64_t count) {
  std::vector<std::uint8_t> bytes;
  const std::array<std::uint8_t, kUserDataSize> zeros{};
  for (std::uint64_t n = first; n < first + count; ++n) {
    SectorBytes sector;
    encodeSector(sector, zeros, static_cast<std::uint32_t>(n), kSubmodeData);
    bytes.insert(bytes.end(), sector.begin(), sector.end());
  }
  return bytes;
}

void append(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  platform::File file(path, platform::OpenMode::ReadWriteExisting);
  file.seek(file.length());
  file.write(bytes);
}

std::string msf(std::uint64_t sector) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", static_cast<unsigned>(sector / 4500),
                static_cast<unsigned>(sector / 75 % 60), static_cast<unsigned>(sector % 75));
  return text;
}

enum class Layout {
  DataOnly,            // the release as it is
  TrailingEmpty,       // the release followed by empty Mode 2 sectors and zeros
  AudioInSameFile,     // a single-file rip: the audio track right after the data in image.bin
  AudioInOwnFile,      // one file per track
};
enum class Opened { Bin, Cue };

struct TrackCase {
  const char* name;
  Layout layout;
  Opened opened;
  bool completes;
  std::vector<std::string> said = {};  // parts of the refusal
};

void PrintTo(const TrackCase& c, std::ostream* out) { *out << c.name; }

class LaterTracks : public ::testing::TestWithParam<TrackCase> {};

TEST_P(LaterTracks, ARunNeverWritesIntoAnotherTrack) {
  const TrackCase& c = GetParam();
  TempDir dir;
  const auto release = test::writeSampleRelease(dir.path() / "disc");
  const std::filesystem::path image = release.image.path;
  const std::uint64_t dataSectors = std::filesystem::file_size(image) / kRawSectorSize;

  std::string sheet = "FILE \"image.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
  switch (c.layout) {
    case Layout::DataOnly: break;
    case Layout::TrailingEmpty:
      append(image, emptyDataSectors(dataSectors, kTrailingSectors));
      append(image, std::vector<std::uint8_t>(kTrailingSectors * kRawSectorSize, 0));
      break;
    case Layout::AudioInSameFile:
      append(image, std::vector<std::uint8_t>(kPregapSectors * kRawSectorSize, 0));
      append(image, audioSectors(kAudioSectors));
      sheet += "  TRACK 02 AUDIO\n    INDEX 00 " + msf(dataSectors) + "\n    INDEX 01 " +
               msf(dataSectors + kPregapSectors) + "\n";
      break;
    case Layout::AudioInOwnFile:
      test::writeFileBytes(dir.path() / "disc" / "audio.bin", audioSectors(kAudioSectors));
      sheet += "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n";
      break;
  }
  const std::filesystem::path cue = dir.path() / "disc" / "image.cue";
  test::writeFileBytes(cue, std::vector<std::uint8_t>(sheet.begin(), sheet.end()));
  const test::FileDigest before = test::digestFile(image);

  test::RecordingRunView view;
  const RunResult result = test::runPatch(view, PatchJob{c.opened == Opened::Cue ? cue : image, release.patchPath});
  ASSERT_FALSE(view.messages.empty());
  if (!c.completes) {
    EXPECT_EQ(result.kind, RunResultKind::Refused) << view.messages.back();
    EXPECT_EQ(test::digestFile(image), before) << "every byte unchanged";
    for (const std::string& part : c.said) EXPECT_NE(view.messages.back().find(part), std::string::npos) << view.messages.back();
    return;
  }
  ASSERT_EQ(result.kind, RunResultKind::Completed) << view.messages.back();

  // The same patch on the release as it is: the result must be the same, byte for byte, but for
  // the sectors after the game data that the run does not write.
  TempDir plainDir;
  const auto plain = test::writeSampleRelease(plainDir.path());
  test::RecordingRunView plainView;
  ASSERT_TRUE(test::runPatch(plainView, PatchJob{plain.image.path, plain.patchPath}).completed());
  if (c.layout == Layout::TrailingEmpty) {
    const auto trailing = 2 * kTrailingSectors * kRawSectorSize;
    const SectorBytes kept = test::readRawSectorAt(image, static_cast<std::uint32_t>(dataSectors));
    EXPECT_EQ(std::vector<std::uint8_t>(kept.begin(), kept.end()), emptyDataSectors(dataSectors, 1)) << "the run does not write the empty sectors";
    platform::File file(image, platform::OpenMode::ReadWriteExisting);
    file.seek(dataSectors * kRawSectorSize);
    file.write(std::vector<std::uint8_t>(trailing, 0));
  }
  EXPECT_EQ(test::digestFile(image), test::digestFile(plain.image.path));
  if (c.layout == Layout::AudioInOwnFile) {
    EXPECT_EQ(test::readFileBytes(dir.path() / "disc" / "audio.bin"), audioSectors(kAudioSectors));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LaterTracks,
    ::testing::Values(
        TrackCase{"data_only_bin", Layout::DataOnly, Opened::Bin, true},
        TrackCase{"data_only_cue", Layout::DataOnly, Opened::Cue, true},
        TrackCase{"trailing_empty_sectors_and_zeros_bin", Layout::TrailingEmpty, Opened::Bin, true},
        TrackCase{"audio_in_its_own_file_cue", Layout::AudioInOwnFile, Opened::Cue, true},
        TrackCase{"audio_in_the_same_file_cue", Layout::AudioInSameFile, Opened::Cue, false,
                  {"Track 2 (AUDIO)", "would overwrite that track", "must be in a file of its own"}},
        TrackCase{"audio_in_the_same_file_bin", Layout::AudioInSameFile, Opened::Bin, false,
                  {"has no sync pattern", "another track", ".cue sheet"}}),
    [](const ::testing::TestParamInfo<TrackCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(LaterTracks, ASectorWithAnotherSectorsAddressIsAnotherTracks) {
  TempDir dir;
  const auto release = test::writeSampleRelease(dir.path());
  const std::uint64_t dataSectors = std::filesystem::file_size(release.image.path) / kRawSectorSize;
  // A second data track (another sector's address where the run would write).
  append(release.image.path, emptyDataSectors(dataSectors + 1000, 1));
  const test::FileDigest before = test::digestFile(release.image.path);
  test::RecordingRunView view;
  const RunResult result =
      test::runPatch(view, PatchJob{release.image.path, release.patchPath});
  EXPECT_EQ(result.kind, RunResultKind::Refused);
  ASSERT_FALSE(view.messages.empty());
  EXPECT_NE(view.messages.back().find("Sector " + std::to_string(dataSectors) + " of"), std::string::npos)
      << view.messages.back();
  EXPECT_NE(view.messages.back().find("address of another sector"), std::string::npos);
  EXPECT_EQ(test::digestFile(release.image.path), before);
}

TEST(CueDisc, KnowsWhereEachLaterTrackOfTheDataFileBegins) {
  const CueDisc disc = readCueDisc(
      "FILE \"disc.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
      " TRACK 02 AUDIO\n  INDEX 00 57:46:05\n  INDEX 01 57:48:05\n"
      " TRACK 03 AUDIO\n  INDEX 01 58:00:00\n"
      "FILE \"other.bin\" BINARY\n TRACK 04 AUDIO\n  INDEX 01 00:00:00\n",
      "/discs/disc.cue");
  EXPECT_EQ(disc.dataFile, std::filesystem::path("/discs/disc.bin"));
  ASSERT_EQ(disc.tracks.size(), 4u);
  const auto later = disc.laterTracksInDataFile();
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(later[0]->number, 2);
  EXPECT_EQ(later[0]->firstSector, 57u * 4500 + 46 * 75 + 5) << "the pregap belongs to the track";
  EXPECT_EQ(later[1]->firstSector, 58u * 4500);
  EXPECT_EQ(disc.dataTrackEnd(), 57u * 4500 + 46 * 75 + 5);
  EXPECT_EQ(disc.tracks[3].file, TrackFile::OtherFile) << "not looked at: its own FILE line";
  EXPECT_EQ(disc.tracks[3].filePath, std::filesystem::path("/discs/other.bin"));
}

// What the second FILE line of a sheet names, in the data file's folder.
enum class SecondName {
  SameFile,             // the data file through another name
  SameFileIfCaseBlind,  // the data file's name in another case: the data file where case is ignored
  OtherFile,            // another file, or none
};

struct NamedAgainCase {
  const char* name;
  std::string secondFile;  // the name on the second FILE line
  SecondName names;
  // Makes what the second name leads to in the data file's folder (a link, another file); none
  // for another spelling of the data file's own name.
  std::function<void(const std::filesystem::path& folder)> make = {};
  bool listedFirst = false;  // the second FILE line and its track come before the data track's
  std::optional<int> lookFault = std::nullopt;  // the system's error on looking at the second file
  bool beyondWriteEnd = false;                  // the track begins far past anything the run writes
  std::vector<std::string> said = {};           // parts of the refusal
};

// A sheet may name the data file twice, the second time for an audio track stored after the data.
// The file is judged by what it is, not by its name: every other name of the data file is refused
// before anything is written; a different file, whatever its name, is left alone and patched past.
TEST(LaterTracks, ASecondNameOfTheDataFileIsTheDataFile) {
  const auto makeAudioFile = [](const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    test::writeFileBytes(file, audioSectors(kAudioSectors));
  };
  using Folder = const std::filesystem::path&;
  std::vector<NamedAgainCase> cases = {
      {.name = "a dot folder before the name",
       .secondFile = "./image.bin",
       .names = SecondName::SameFile,
       .said = {"Track 2 (AUDIO)", "'./image.bin', in the data track's file", "would overwrite that track"}},
      {.name = "a way through a folder and back",
       .secondFile = "sub/../image.bin",
       .names = SecondName::SameFile,
       .make = [](Folder folder) { std::filesystem::create_directory(folder / "sub"); }},
      {.name = "the very same name again", .secondFile = "image.bin", .names = SecondName::SameFile},
      {.name = "a hard link",
       .secondFile = "second name.bin",
       .names = SecondName::SameFile,
       .make = [](Folder folder) { platform::createHardLink(folder / "image.bin", folder / "second name.bin"); }},
      {.name = "listed before the data track",
       .secondFile = "./image.bin",
       .names = SecondName::SameFile,
       .listedFirst = true,
       .said = {"Track 1 (AUDIO)", "in the data track's file"}},
      {.name = "the name in another case", .secondFile = "IMAGE.BIN", .names = SecondName::SameFileIfCaseBlind},
      {.name = "the same name in another folder",
       .secondFile = "other/image.bin",
       .names = SecondName::OtherFile,
       .make = [&](Folder folder) { makeAudioFile(folder / "other" / "image.bin"); }},
      {.name = "a file that is not there", .secondFile = "missing.bin", .names = SecondName::OtherFile},
      {.name = "a file the system cannot look at",
       .secondFile = "audio.bin",
       .names = SecondName::OtherFile,
       .make = [&](Folder folder) { makeAudioFile(folder / "audio.bin"); },
       .lookFault = EACCES,
       .said = {"Track 2 (AUDIO)", "cannot be told", "Permission denied", "audio.bin"}},
      {.name = "a file the system cannot look at, past what the run writes",
       .secondFile = "audio.bin",
       .names = SecondName::OtherFile,
       .make = [&](Folder folder) { makeAudioFile(folder / "audio.bin"); },
       .lookFault = EACCES,
       .beyondWriteEnd = true},
  };
#ifndef _WIN32  // Windows lets only privileged users make symbolic links
  cases.push_back({.name = "a symbolic link",
                   .secondFile = "link.bin",
                   .names = SecondName::SameFile,
                   .make = [](Folder folder) { std::filesystem::create_symlink("image.bin", folder / "link.bin"); }});
  cases.push_back({.name = "a symbolic link to the folder",
                   .secondFile = "again/image.bin",
                   .names = SecondName::SameFile,
                   .make = [](Folder folder) { std::filesystem::create_directory_symlink(".", folder / "again"); }});
#endif
  for (const NamedAgainCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::filesystem::path folder = dir.path() / "disc";
    const auto release = test::writeSampleRelease(folder);
    const std::filesystem::path image = release.image.path;
    const std::uint64_t dataSectors = std::filesystem::file_size(image) / kRawSectorSize;
    if (c.make) c.make(folder);
    const bool inDataFile = c.names == SecondName::SameFile || (c.names == SecondName::SameFileIfCaseBlind &&
                                                                std::filesystem::exists(folder / c.secondFile));

    // The audio track's sectors: after the data where the second name is the data file, else at the
    // start of its own file, well before the end of what the run writes.
    std::uint64_t first = 0;
    if (inDataFile) {
      append(image, std::vector<std::uint8_t>(kPregapSectors * kRawSectorSize, 0));
      append(image, audioSectors(kAudioSectors));
      first = dataSectors;
    }
    if (c.beyondWriteEnd) first = 79 * 4500;  // 79 minutes: past the README at the end of the game's data
    const std::string dataFileLine =
        "FILE \"image.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    const auto audioLines = [&](int number) {
      return "FILE \"" + c.secondFile + "\" BINARY\n  TRACK 0" + std::to_string(number) +
             " AUDIO\n    INDEX 00 " + msf(first) + "\n    INDEX 01 " + msf(first + kPregapSectors) + "\n";
    };
    std::string sheet = c.listedFirst ? audioLines(1) + dataFileLine : dataFileLine + audioLines(2);
    if (c.listedFirst) sheet.replace(sheet.find("TRACK 01 MODE2"), 8, "TRACK 02");
    const std::filesystem::path cue = folder / "image.cue";
    test::writeFileBytes(cue, std::vector<std::uint8_t>(sheet.begin(), sheet.end()));
    const test::FileDigest before = test::digestFile(image);
    const std::optional<std::vector<std::uint8_t>> otherBefore =
        !inDataFile && std::filesystem::exists(folder / c.secondFile)
            ? std::optional(test::readFileBytes(folder / c.secondFile))
            : std::nullopt;

    const std::filesystem::path secondPath = folder / platform::pathFromText(c.secondFile);
    const platform::ScopedFaultHook hook(
        [&](platform::FileOperation operation, const std::filesystem::path& path) -> std::optional<int> {
          if (operation == platform::FileOperation::Inspect && path == secondPath) return c.lookFault;
          return std::nullopt;
        });
    test::RecordingRunView view;
    const RunResult result = test::runPatch(view, PatchJob{cue, release.patchPath});
    ASSERT_FALSE(view.messages.empty());
    const std::string& message = view.messages.back();
    // What the system cannot tell apart from the data file counts as the data file.
    if (inDataFile || (c.lookFault && !c.beyondWriteEnd)) {
      EXPECT_EQ(result.kind, RunResultKind::Refused) << message;
      EXPECT_EQ(test::digestFile(image), before) << "every byte unchanged";
      for (const std::string& part : c.said) EXPECT_NE(message.find(part), std::string::npos) << message;
      if (c.said.empty()) {
        EXPECT_NE(message.find("in the data track's file"), std::string::npos) << message;
      }
    } else {
      EXPECT_EQ(result.kind, RunResultKind::Completed) << message;
      EXPECT_NE(test::digestFile(image), before) << "the data track is patched";
    }
    if (otherBefore) {
      EXPECT_EQ(test::readFileBytes(folder / c.secondFile), *otherBefore) << "the other file untouched";
    }
  }
}

}  // namespace
}  // namespace quill
