#include "run/checks/release_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "support/run_command.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

struct CheckCase {
  const char* name;
  bool sector22, sectors916, executable;  // which checksums are forged to the expected values
  FailedCheck outcome;  // nothing: every check passes
};

class ReleaseChecks : public ::testing::TestWithParam<CheckCase> {};

// A synthetic image whose checksums are forged where the case says so.
std::filesystem::path writeForgedImage(const test::TempDir& dir, const CheckCase& c) {
  test::SyntheticImageOptions options;
  options.forgeSector22 = c.sector22;
  options.forgeSectors916 = c.sectors916;
  options.forgeExecutable = c.executable;
  return test::writeSyntheticImage(dir.file("image.bin"), options).path;
}

TEST_P(ReleaseChecks, TheFirstFailingCheckInOrderIsTheOutcome) {
  const CheckCase c = GetParam();
  test::TempDir dir;
  ImageFile file(writeForgedImage(dir, c));
  EXPECT_EQ(checkRelease(file), c.outcome);
  EXPECT_FALSE(file.hasWritten());
}

// Each check answers for itself: nothing when it passes, its own failure when it does not,
// whatever the others give.
TEST_P(ReleaseChecks, EachCheckOnItsOwnGivesNothingOrItsOwnFailure) {
  const CheckCase c = GetParam();
  test::TempDir dir;
  ImageFile file(writeForgedImage(dir, c));
  const ReleaseReport report = inspectRelease(file);
  EXPECT_EQ(report.rootDirectory, c.sector22 ? FailedCheck{} : RunOutcome::BadSector22);
  EXPECT_EQ(report.clearedSectors, c.sectors916 ? FailedCheck{} : RunOutcome::BadSectors916);
  EXPECT_EQ(report.executable, c.executable ? FailedCheck{} : RunOutcome::BadExecutable);
  EXPECT_EQ(report.isRelease(), !c.outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Images, ReleaseChecks,
    ::testing::Values(CheckCase{"release", true, true, true, std::nullopt},
                      CheckCase{"sector22", false, true, true, RunOutcome::BadSector22},
                      CheckCase{"sectors916", true, false, true, RunOutcome::BadSectors916},
                      CheckCase{"executable", true, true, false, RunOutcome::BadExecutable},
                      CheckCase{"all", false, false, false, RunOutcome::BadSector22},
                      CheckCase{"lastTwo", true, false, false, RunOutcome::BadSectors916}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(ReleaseChecks, AnImageTooShortForTheCheckedSectorsReadsZerosAndFails) {
  test::TempDir dir;
  const auto image = test::writeSyntheticImage(dir.file("image.bin"));
  // The image ends inside the executable, before sectors 916..948.
  std::filesystem::resize_file(image.path, 900 * kRawSectorSize);
  ImageFile file(image.path);
  EXPECT_EQ(checkRelease(file), RunOutcome::BadSectors916);
  EXPECT_EQ(checkRootDirectory(file), std::nullopt);
}

TEST(SyntheticImage, IsAnIsoVolumeThatAToolCanList) {
  if (!test::commandExists("cd-info")) GTEST_SKIP() << "cd-info is not installed";
  test::TempDir dir;
  const auto image = test::writeSyntheticImage(dir.file("image.bin"));
  const auto cue = test::writeCueSheet(image.path);
  const std::string output =
      test::runCommand("cd-info --no-header --cue-file " + test::shellQuoted(cue.string()) + " --iso9660 2>&1").output;
  // The tool lists names in lower case, without their version.
  EXPECT_NE(output.find("bootprg.exe"), std::string::npos) << output;
  EXPECT_NE(output.find("system.cnf"), std::string::npos) << output;
}

}  // namespace
}  // namespace quill
