#include "run/source/chdman.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "run/outcome/run_error.h"
#include "support/scoped_tmpdir.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

const std::filesystem::path kStandIn = QUILL_STAND_IN_CHDMAN;

// chdman 0.251's own words.
const char* const kInfoOutput =
    "chdman - MAME Compressed Hunks of Data (CHD) manager 0.251 (unknown)\n"
    "Input file:   d.chd\nFile Version: 5\nLogical size: 7,344,000 bytes\nHunk Size:    19,584 bytes\n"
    "Total Hunks:  375\nUnit Size:    2,448 bytes\nTotal Units:  3,000\n"
    "Compression:  cdlz (CD LZMA), cdzl (CD Deflate), cdfl (CD FLAC)\nCHD size:     7,070,084 bytes\n"
    "Ratio:        96.3%\nSHA1:         231fb50ca9bfc99b1d2716474eca0a64f0dcf733\n";

TEST(ChdmanOutput, InfoGivesTheCodecsHunkSizeAndSizes) {
  const ChdInfo info = parseChdInfo(kInfoOutput);
  // Each codec keeps only its short name, not the text in parentheses after it, and codecArgument
  // joins them with commas.
  EXPECT_EQ(info.codecs, (std::vector<std::string>{"cdlz", "cdzl", "cdfl"}));
  EXPECT_EQ(info.codecArgument(), "cdlz,cdzl,cdfl");
  EXPECT_EQ(info.hunkBytes, 19'584u);
  // Thousands separators are dropped, so "7,344,000" reads as 7344000.
  EXPECT_EQ(info.logicalBytes, 7'344'000u);
  EXPECT_EQ(info.fileBytes, 7'070'084u);

  // "none" gives an empty codec list, yet codecArgument still passes "none". A missing or
  // non-numeric hunk size throws.
  const ChdInfo uncompressed = parseChdInfo("Hunk Size:    2,448 bytes\nCompression:  none\n");
  EXPECT_TRUE(uncompressed.codecs.empty());
  EXPECT_EQ(uncompressed.codecArgument(), "none");
  EXPECT_THROW(parseChdInfo("Compression:  none\n"), std::runtime_error) << "no hunk size";
  EXPECT_THROW(parseChdInfo("Hunk Size:    many bytes\n"), std::runtime_error);
}

TEST(ChdmanOutput, ProgressIsTheLastPercentageShown) {
  struct Case {
    const char* output;
    std::optional<double> percent;
  };
  // Only text of the form "N% complete" counts, so the final ratio line and a bare "% complete"
  // give no value.
  for (const Case& c : {Case{"Compressing, 0.0% complete... (ratio=100.0%)  \rCompressing, 53.1% complete... (ratio=51.1%)  \r", 53.1},
                        Case{"Extracting, 7.5% complete... \r", 7.5}, Case{"Compressing, 100.0% complete...", 100.0},
                        Case{"Compression complete ... final ratio = 96.0%            \n", std::nullopt},
                        Case{"% complete", std::nullopt}, Case{"", std::nullopt}}) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(lastProgressPercent(c.output), c.percent);
  }
}

TEST(ChdmanOutput, AFailureIsToldInChdmansOwnWords) {
  // The error line appears twice but is expected once, without the banner or the "Fatal error
  // occurred" line.
  EXPECT_EQ(chdmanFailureText("chdman - MAME Compressed Hunks of Data (CHD) manager 0.251 (unknown)\n"
                              "Error opening CHD file (x.chd): No such file or directory\n"
                              "Fatal error occurred: 1\nError opening CHD file (x.chd): No such file or directory\n"),
            "Error opening CHD file (x.chd): No such file or directory");
  // The failure text here is what follows the last carriage return on the final line.
  EXPECT_EQ(chdmanFailureText("banner\nCompressing, 10.0% complete...\rsomething went wrong\n"), "something went wrong");
  EXPECT_EQ(chdmanFailureText(""), "it ended without saying why");
}

TEST(Chdman, IsFoundOnThePath) {
  test::ScopedEnvironment path("PATH", kStandIn.parent_path().string());
  const auto found = Chdman::find();
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->program(), kStandIn);
}

TEST(Chdman, ReportsProgressAndAFailureWithChdmansMessage) {
  test::TempDir dir;
  test::ScopedEnvironment mode("QUILL_STAND_IN_MODE", "fail-create");
  std::vector<double> shown;
  const Chdman chdman(kStandIn);
  try {
    chdman.createCd(dir.file("in.cue"), dir.file("out.chd"), ChdInfo{{"cdlz"}, 19'584, 0, 0}, 2,
                    ChdmanWatch{{}, [&](double percent) { shown.push_back(percent); }});
    FAIL() << "no failure";
  } catch (const ChdmanError& error) {
    EXPECT_EQ(error.operation(), "compress");
    EXPECT_EQ(error.path(), dir.file("out.chd"));
    EXPECT_NE(error.message().find("No space left on device"), std::string::npos) << error.message();
  }
  // Progress reaches the callback before the failure ends the run.
  EXPECT_FALSE(shown.empty());
}

TEST(Chdman, CancelEndsChdmanAndWaitsForIt) {
  test::TempDir dir;
  test::ScopedEnvironment mode("QUILL_STAND_IN_MODE", "hang-create");
  const Chdman chdman(kStandIn);
  bool progressed = false;
  try {
    // The cancel predicate turns true only after progress has been reported, so the cancel comes
    // while chdman is already running. It surfaces as a RunError of kind Cancelled.
    chdman.createCd(dir.file("in.cue"), dir.file("out.chd"), ChdInfo{{"cdlz"}, 19'584, 0, 0}, 1,
                    ChdmanWatch{[&] { return progressed; }, [&](double) { progressed = true; }});
    FAIL() << "not cancelled";
  } catch (const RunError& error) {
    EXPECT_EQ(error.kind(), RunResultKind::Cancelled);
  }
  EXPECT_TRUE(progressed);
}

// The real chdman, where the machine has it: a CD written out and compressed back is the same.
TEST(Chdman, RealChdmanRoundTripsARawImage) {
  const auto chdman = Chdman::find();
  if (!chdman || chdman->program() == kStandIn) GTEST_SKIP() << "chdman is not installed (Debian: mame-tools)";
  test::TempDir dir;
  std::vector<std::uint8_t> raw(2352 * 300);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  test::writeFileBytes(dir.file("in.bin"), raw);
  const std::string sheet = "FILE \"in.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
  test::writeFileBytes(dir.file("in.cue"), std::vector<std::uint8_t>(sheet.begin(), sheet.end()));

  // The hunk is four 2448-byte units, and info must report the same hunk size and codecs back.
  ChdInfo like{{"cdzl"}, 2448 * 4, 0, 0};
  chdman->createCd(dir.file("in.cue"), dir.file("disc.chd"), like, platform::processorCount(), {});
  const ChdInfo info = chdman->info(dir.file("disc.chd"), {});
  EXPECT_EQ(info.codecs, like.codecs);
  EXPECT_EQ(info.hunkBytes, like.hunkBytes);
  chdman->extractCd(dir.file("disc.chd"), dir.file("out.cue"), dir.file("out.bin"), {});
  EXPECT_EQ(test::readFileBytes(dir.file("out.bin")), raw);
  // A missing input file makes extractCd throw ChdmanError.
  EXPECT_THROW(chdman->extractCd(dir.file("missing.chd"), dir.file("x.cue"), dir.file("x.bin"), {}), ChdmanError);
}

}  // namespace
}  // namespace quill
