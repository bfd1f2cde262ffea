#include "run/later_tracks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "image/sector_encoder.h"
#include "platform/file.h"
#include "run/patch_run.h"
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
  EXPECT_FALSE(disc.tracks[3].inDataFile);
}

}  // namespace
}  // namespace quill
