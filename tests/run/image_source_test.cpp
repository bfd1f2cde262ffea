// The image source: what each kind of name the user may give resolves to, for a run and for the
// commands that only read, or why it is refused; and the names and chooser filters it gives out.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include "image/cue_sheet.h"
#include "platform/file.h"
#include "run/source/chdman.h"
#include "run/source/image_source.h"
#include "support/image_inspection.h"
#include "support/scoped_tmpdir.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
const fs::path kStandIn = QUILL_STAND_IN_CHDMAN;

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(ImageSourceNames, TheFormatIsTheNamesInAnyCaseAndAnyOtherNameIsARawImage) {
  struct Case {
    const char* name;
    ImageFormat format;
    bool image;
    bool patch;
  };
  const std::vector<Case> cases{
      {"game.bin", ImageFormat::RawImage, true, false},   {"GAME.BIN", ImageFormat::RawImage, true, false},
      {"game.img", ImageFormat::RawImage, true, false},   {"game.Img", ImageFormat::RawImage, true, false},
      {"game.cue", ImageFormat::CueSheet, true, false},   {"/x/y.cUe", ImageFormat::CueSheet, true, false},
      {"disc.chd", ImageFormat::Chd, true, false},        {"/a b/Disc.CHD", ImageFormat::Chd, true, false},
      {"game.cue.bin", ImageFormat::RawImage, true, false}, {"disc.chd.bin", ImageFormat::RawImage, true, false},
      {"game.iso", ImageFormat::RawImage, false, false},  {"cue", ImageFormat::RawImage, false, false},
      {"chd", ImageFormat::RawImage, false, false},       {"game.cues", ImageFormat::RawImage, false, false},
      {"game.cu", ImageFormat::RawImage, false, false},   {"/dev/sr0", ImageFormat::RawImage, false, false},
      {"patch.qpf", ImageFormat::RawImage, false, true},  {"PATCH.QPF", ImageFormat::RawImage, false, true},
      {"patch.qpf.bin", ImageFormat::RawImage, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(imageFormatOf(c.name), c.format);
    EXPECT_EQ(hasImageName(c.name), c.image);
    EXPECT_EQ(hasPatchName(c.name), c.patch);
  }
}

TEST(ImageSourceNames, ChooserFiltersListEveryKindAtOnceThenEachInBothCasesThenEveryFile) {
  EXPECT_EQ(imageChooserFilter(),
            "Disc images (*.bin;*.img;*.cue;*.chd)|*.bin;*.BIN;*.img;*.IMG;*.cue;*.CUE;*.chd;*.CHD|"
            "CDR Win ISO files (*.bin)|*.bin;*.BIN|CloneCD ISO files (*.img)|*.img;*.IMG|"
            "CUE sheets (*.cue)|*.cue;*.CUE|CHD images (*.chd)|*.chd;*.CHD|All files (*.*)|*");
  EXPECT_EQ(patchChooserFilter(), "Quillmere patch files (*.qpf)|*.qpf;*.QPF|All files (*.*)|*");
}

// What a name resolves to: the data file, whether a sheet was read, and whether the data file
// opened (with the reason it gives when it did not).
struct SourceCase {
  std::string name;
  ImagePurpose purpose;
  ImageFormat format;
  std::string image;  // the data file, relative to the test's folder
  bool cue;
  std::string openedAs;  // the opened file's path, relative; empty when it must not open
  std::string reason;    // why it did not open
};

class ImageSourceTable : public ::testing::Test {
 public:
  ImageSourceTable() {
    test::writeSyntheticImage(dir.file("game.bin"));
    fs::copy_file(dir.file("game.bin"), dir.file("GAME.IMG"));
    test::writeFileBytes(dir.file("game.cue"),
                         bytesOf("FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"));
    fs::copy_file(dir.file("game.bin"), dir.file("disc.chd"));
    fs::create_directory(dir.file("folder.bin"));
#ifndef _WIN32
    fs::create_symlink("game.bin", dir.file("link.bin"));
    ::mkfifo(dir.file("fifo.bin").c_str(), 0600);
#endif
  }

  void expectResolves(const SourceCase& c) {
    SCOPED_TRACE(c.name + (c.purpose == ImagePurpose::Patch ? " to patch" : " to read"));
    const ImageSource source = openImageSource(dir.file(c.name), c.purpose);
    EXPECT_EQ(source.format, c.format);
    EXPECT_EQ(source.named, dir.file(c.name));
    EXPECT_EQ(source.image, dir.file(c.image));
    EXPECT_EQ(source.cue.has_value(), c.cue);
    EXPECT_FALSE(source.chdCopy);
    if (c.openedAs.empty()) {
      ASSERT_FALSE(source.file);
#ifndef _WIN32  // the system's own words
      EXPECT_EQ(source.file.error().reason(), c.reason);
#endif
      return;
    }
    ASSERT_TRUE(source.file) << source.file.error().what();
#ifndef _WIN32  // Windows spells a resolved path its own way; the identity below is what counts
    EXPECT_EQ(source.file->path(), c.purpose == ImagePurpose::Patch ? fs::canonical(dir.file(c.openedAs))
                                                                    : dir.file(c.openedAs));
#endif
    EXPECT_EQ(source.identity(), platform::File(dir.file(c.openedAs), platform::OpenMode::ReadOnly,
                                                platform::Accept::RegularFileOrBlockDevice)
                                     .identity());
  }

  test::TempDir dir;
};

TEST_F(ImageSourceTable, EachKindOfNameResolvesToItsDataFileOrSaysWhyItCannotBeOpened) {
  using enum ImagePurpose;
  std::vector<SourceCase> cases{
      {"game.bin", Patch, ImageFormat::RawImage, "game.bin", false, "game.bin", ""},
      {"game.bin", Read, ImageFormat::RawImage, "game.bin", false, "game.bin", ""},
      {"GAME.IMG", Patch, ImageFormat::RawImage, "GAME.IMG", false, "GAME.IMG", ""},
      {"game.cue", Patch, ImageFormat::CueSheet, "game.bin", true, "game.bin", ""},
      {"game.cue", Read, ImageFormat::CueSheet, "game.bin", true, "game.bin", ""},
      // To patch, a CHD is the image itself: the run writes its CD out once it holds the CHD.
      {"disc.chd", Patch, ImageFormat::Chd, "disc.chd", false, "disc.chd", ""},
      {"missing.bin", Patch, ImageFormat::RawImage, "missing.bin", false, "", "No such file or directory"},
      {"missing.bin", Read, ImageFormat::RawImage, "missing.bin", false, "", "No such file or directory"},
      {"folder.bin", Read, ImageFormat::RawImage, "folder.bin", false, "", "Is a directory"},
  };
#ifndef _WIN32
  // A link is followed to patch (the run renames over the file itself), and read where it is.
  cases.push_back({"link.bin", Patch, ImageFormat::RawImage, "link.bin", false, "game.bin", ""});
  cases.push_back({"link.bin", Read, ImageFormat::RawImage, "link.bin", false, "link.bin", ""});
  cases.push_back({"folder.bin", Patch, ImageFormat::RawImage, "folder.bin", false, "", "Is a directory"});
  // Never opened for reading: an open would wait for a writer.
  cases.push_back({"fifo.bin", Patch, ImageFormat::RawImage, "fifo.bin", false, "", "is a FIFO, not a file"});
  cases.push_back({"fifo.bin", Read, ImageFormat::RawImage, "fifo.bin", false, "", "is a FIFO, not a file"});
#endif
  for (const SourceCase& c : cases) expectResolves(c);
}

#ifndef _WIN32
TEST_F(ImageSourceTable, ADrivesBlockDeviceIsReadButNeverPatched) {
  const fs::path drive = dir.file("drive");
  if (::mknod(drive.c_str(), S_IFBLK | 0600, ::makedev(7, 0)) != 0 ||
      !platform::File::tryOpen(drive, platform::OpenMode::ReadOnly, platform::Accept::RegularFileOrBlockDevice)) {
    GTEST_SKIP() << "no block device can be made and opened here (it takes the superuser)";
  }
  expectResolves({"drive", ImagePurpose::Read, ImageFormat::RawImage, "drive", false, "drive", ""});
  expectResolves({"drive", ImagePurpose::Patch, ImageFormat::RawImage, "drive", false, "", "is a block device, not a file"});
}
#endif

TEST_F(ImageSourceTable, ASheetThatCannotBeReadOrUsedIsRefusedWithItsPath) {
  try {
    openImageSource(dir.file("missing.cue"), ImagePurpose::Read);
    ADD_FAILURE() << "a missing sheet was accepted";
  } catch (const platform::FileError& error) {
    EXPECT_EQ(error.path(), dir.file("missing.cue"));
  }
  test::writeFileBytes(dir.file("audio.cue"), bytesOf("FILE \"game.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"));
  for (ImagePurpose purpose : {ImagePurpose::Patch, ImagePurpose::Read}) {
    try {
      openImageSource(dir.file("audio.cue"), purpose);
      ADD_FAILURE() << "a sheet without a data track was accepted";
    } catch (const CueSheetError& error) {
      EXPECT_EQ(error.problem(), CueSheetProblem::NoDataTrack);
    }
  }
}

// Read through the stand-in chdman, whose "CHD" is the raw image itself: the CD is written out
// into a private folder that goes with the source.
TEST_F(ImageSourceTable, AChdIsReadThroughItsCdWrittenOutIntoAFolderThatGoesWithTheSource) {
  const fs::path tmp = dir.file("tmp");
  test::ScopedTmpdir tmpdir{tmp};
  test::ScopedEnvironment path{"PATH", kStandIn.parent_path().string()};
  {
    const ImageSource source = openImageSource(dir.file("disc.chd"), ImagePurpose::Read);
    EXPECT_EQ(source.format, ImageFormat::Chd);
    ASSERT_TRUE(source.chdCopy);
    EXPECT_EQ(source.image, source.chdCopy->image());
    EXPECT_EQ(source.image.parent_path().parent_path(), tmp);
    EXPECT_TRUE(source.image.parent_path().filename().string().starts_with("QARNE-chd-"));
    ASSERT_TRUE(source.cue);
    EXPECT_EQ(source.cue->dataFile, source.image);
    ASSERT_TRUE(source.file) << source.file.error().what();
    EXPECT_EQ(test::digestFile(source.image), test::digestFile(dir.file("disc.chd")));
  }
  EXPECT_TRUE(namesIn(tmp).empty());
}

TEST_F(ImageSourceTable, AChdCannotBeReadWithoutChdman) {
  if (fs::exists("/usr/games/chdman")) GTEST_SKIP() << "chdman is always found in /usr/games here";
  test::ScopedEnvironment path{"PATH", dir.file("folder.bin").string()};
  try {
    openImageSource(dir.file("disc.chd"), ImagePurpose::Read);
    ADD_FAILURE() << "read without chdman";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), kChdmanMissingMessage);
  }
}

// The real chdman, where installed (Debian: mame-tools): the CD read back from a CHD of the image
// is the image, byte for byte.
TEST(ImageSourceWithChdman, AChdReadsAsTheImageItWasMadeFrom) {
  std::optional<Chdman> chdman = Chdman::find();
  if (!chdman || chdman->program().parent_path() == kStandIn.parent_path()) {
    GTEST_SKIP() << "chdman is not installed (Debian: mame-tools)";
  }
  test::TempDir dir;
  test::writeSyntheticImage(dir.file("game.bin"));
  test::writeFileBytes(dir.file("game.cue"),
                       bytesOf("FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"));
  chdman->createCd(dir.file("game.cue"), dir.file("disc.chd"), ChdInfo{{"cdzl"}, 19'584, 0, 0}, 2, {});
  const ImageSource source = openImageSource(dir.file("disc.chd"), ImagePurpose::Read);
  ASSERT_TRUE(source.chdCopy);
  ASSERT_TRUE(source.file) << source.file.error().what();
  EXPECT_EQ(test::digestFile(source.image), test::digestFile(dir.file("game.bin")));
}

}  // namespace
}  // namespace quill
