/*
 * Tests sectorChecksum and its dispatched paths against known answers. Every path this CPU runs
 * must equal the bytewise one across many lengths, alignments and starting values. Further tests
 * cover continuing a running checksum across a split, picking the fastest supported path, working
 * during static initialisation, and refusing a path the CPU lacks. The parameterised fixture skips
 * a path this CPU cannot run rather than failing it.
 */
#include "image/sector_checksum.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quill {
namespace {

std::vector<std::uint8_t> randomBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> bytes(count);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

struct KnownValue {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::uint32_t checksum;
};

// A function-local static, so every test iterating the cases shares one list.
const std::vector<KnownValue>& knownValues() {
  static const std::string_view digits = "123456789";
  static const std::vector<KnownValue> cases = {
      {"empty range", {}, 0},
      {"check value", {digits.begin(), digits.end()}, kEdcCheckValue},
      {"one byte 0x01 gives table entry 1", {0x01}, 0x90910101},
  };
  return cases;
}

TEST(SectorChecksum, KnownValues) {
  for (const KnownValue& known : knownValues()) {
    SCOPED_TRACE(known.name);
    EXPECT_EQ(sectorChecksum(known.bytes), known.checksum);
  }
  EXPECT_EQ(kEdcCheckValue, 0x6EC2EDC4u);
}

class SectorChecksumPath : public testing::TestWithParam<ChecksumPath> {
 protected:
  void SetUp() override {
    if (!checksumPathSupported(GetParam())) {
      GTEST_SKIP() << "this CPU lacks the instructions of the " << checksumPathName(GetParam())
                   << " path";
    }
  }
};

TEST_P(SectorChecksumPath, GivesTheKnownValues) {
  for (const KnownValue& known : knownValues()) {
    SCOPED_TRACE(known.name);
    // Each path starts from 0, so the same expected values as sectorChecksum apply.
    EXPECT_EQ(sectorChecksumUpdateWith(GetParam(), 0, known.bytes), known.checksum);
  }
}

// Lengths around every block size the fast paths use, at every alignment, from a non-zero start.
TEST_P(SectorChecksumPath, MatchesBytewiseOnRandomRanges) {
  // 70,000 bytes leave room for the longest length, 65,000, plus an offset of at most 66.
  const std::vector<std::uint8_t> data = randomBytes(70'000, 1);
  std::mt19937 generator(2);
  std::vector<std::size_t> lengths;
  // Every length up to 600 runs through each short tail, and 300 random lengths up to 65,000 reach
  // long ranges. 2056 is the span from the subheader at 16 to the EDC at 2072.
  for (std::size_t length = 0; length <= 600; ++length) lengths.push_back(length);
  for (int i = 0; i < 300; ++i) lengths.push_back(std::uniform_int_distribution<std::size_t>(0, 65'000)(generator));
  lengths.push_back(2056);

  for (std::size_t length : lengths) {
    // The offset moves the start across alignments: length 600 starts at byte 64.
    const std::size_t offset = length % 67;
    // The bool factor makes the start 0 when the length is a multiple of 3 and random otherwise,
    // so both zero and non-zero running values are tried.
    const std::uint32_t start = static_cast<std::uint32_t>(generator()) * (length % 3 != 0);
    const std::span<const std::uint8_t> range(data.data() + offset, length);
    const std::uint32_t expected = sectorChecksumBytewise(start, range);
    ASSERT_EQ(sectorChecksumUpdateWith(GetParam(), start, range), expected) << "length " << length << " offset " << offset;
    // The dispatched update must agree too, whichever path it picked.
    ASSERT_EQ(sectorChecksumUpdate(start, range), expected) << "length " << length;
  }
}

// Every path, so that one the CPU lacks shows as skipped rather than missing.
INSTANTIATE_TEST_SUITE_P(All, SectorChecksumPath,
                         testing::Values(ChecksumPath::Bytewise, ChecksumPath::Slicing16,
                                         ChecksumPath::Pclmul, ChecksumPath::Vpclmul),
                         [](const testing::TestParamInfo<ChecksumPath>& caseInfo) {
                           return std::string(checksumPathName(caseInfo.param));
                         });

TEST(SectorChecksum, UpdateContinuesAcrossSplits) {
  const std::vector<std::uint8_t> data = randomBytes(9'000, 3);
  const std::uint32_t whole = sectorChecksum(data);
  // Splits at 0 and at the full size leave one part empty, so an empty update must keep the value
  // unchanged.
  for (std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{2048}, std::size_t{8999}, data.size()}) {
    SCOPED_TRACE(split);
    const std::span<const std::uint8_t> all(data);
    EXPECT_EQ(sectorChecksumUpdate(sectorChecksum(all.first(split)), all.subspan(split)), whole);
  }
}

// The paths are listed slowest first: sectorChecksumUpdate must take the last one this CPU runs.
TEST(SectorChecksum, TakesTheFastestPathTheCpuRuns) {
  // Starts from Bytewise and keeps the last supported path in slowest-first order.
  ChecksumPath fastest = ChecksumPath::Bytewise;
  for (ChecksumPath path : {ChecksumPath::Slicing16, ChecksumPath::Pclmul, ChecksumPath::Vpclmul})
    if (checksumPathSupported(path)) fastest = path;
  EXPECT_EQ(fastestChecksumPath(), fastest);
}

// Computed while the program's statics are set up, before main, whichever order the statics of
// the library and of this file are initialised in.
constexpr std::array<std::uint8_t, 9> kDigits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
const std::uint32_t kCheckValueBeforeMain = sectorChecksum(kDigits);

TEST(SectorChecksum, WorksBeforeMain) { EXPECT_EQ(kCheckValueBeforeMain, kEdcCheckValue); }

TEST(SectorChecksum, UnsupportedPathIsRefused) {
  const ChecksumPath fastPaths[] = {ChecksumPath::Pclmul, ChecksumPath::Vpclmul};
  bool refusedAny = false;
  // Only Pclmul and Vpclmul are tried, and only those this CPU lacks. Each must throw
  // invalid_argument even for an empty range.
  for (ChecksumPath path : fastPaths) {
    if (checksumPathSupported(path)) continue;
    EXPECT_THROW(sectorChecksumUpdateWith(path, 0, {}), std::invalid_argument);
    refusedAny = true;
  }
  if (!refusedAny) GTEST_SKIP() << "this CPU runs every checksum path: none to refuse";
}

}  // namespace
}  // namespace quill
