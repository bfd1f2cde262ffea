#include "image/sector_checksum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace quill {
namespace {

std::vector<ChecksumPath> supportedPaths() {
  std::vector<ChecksumPath> paths;
  for (ChecksumPath path : {ChecksumPath::Bytewise, ChecksumPath::Slicing16, ChecksumPath::Pclmul,
                            ChecksumPath::Vpclmul})
    if (checksumPathSupported(path)) paths.push_back(path);
  return paths;
}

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

TEST(SectorChecksum, KnownValuesOnEveryPath) {
  const std::string_view digits = "123456789";
  const std::vector<KnownValue> cases = {
      {"empty range", {}, 0},
      {"check value", {digits.begin(), digits.end()}, kEdcCheckValue},
      {"one byte 0x01 gives table entry 1", {0x01}, 0x90910101},
  };
  for (const KnownValue& known : cases) {
    SCOPED_TRACE(known.name);
    EXPECT_EQ(sectorChecksum(known.bytes), known.checksum);
    for (ChecksumPath path : supportedPaths()) {
      SCOPED_TRACE(checksumPathName(path));
      EXPECT_EQ(sectorChecksumUpdateWith(path, 0, known.bytes), known.checksum);
    }
  }
  EXPECT_EQ(kEdcCheckValue, 0x6EC2EDC4u);
}

// Lengths around every block size the fast paths use, at every alignment, from a non-zero start.
TEST(SectorChecksum, EveryPathMatchesBytewiseOnRandomRanges) {
  const std::vector<std::uint8_t> data = randomBytes(70'000, 1);
  std::mt19937 generator(2);
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 600; ++length) lengths.push_back(length);
  for (int i = 0; i < 300; ++i) lengths.push_back(std::uniform_int_distribution<std::size_t>(0, 65'000)(generator));
  lengths.push_back(2056);

  for (ChecksumPath path : supportedPaths()) {
    SCOPED_TRACE(checksumPathName(path));
    for (std::size_t length : lengths) {
      const std::size_t offset = length % 67;
      const std::uint32_t start = static_cast<std::uint32_t>(generator()) * (length % 3 != 0);
      const std::span<const std::uint8_t> range(data.data() + offset, length);
      const std::uint32_t expected = sectorChecksumBytewise(start, range);
      ASSERT_EQ(sectorChecksumUpdateWith(path, start, range), expected) << "length " << length << " offset " << offset;
      ASSERT_EQ(sectorChecksumUpdate(start, range), expected) << "length " << length;
    }
  }
}

TEST(SectorChecksum, UpdateContinuesAcrossSplits) {
  const std::vector<std::uint8_t> data = randomBytes(9'000, 3);
  const std::uint32_t whole = sectorChecksum(data);
  for (std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{2048}, std::size_t{8999}, data.size()}) {
    SCOPED_TRACE(split);
    const std::span<const std::uint8_t> all(data);
    EXPECT_EQ(sectorChecksumUpdate(sectorChecksum(all.first(split)), all.subspan(split)), whole);
  }
}

TEST(SectorChecksum, UnsupportedPathIsRefused) {
  for (ChecksumPath path : {ChecksumPath::Pclmul, ChecksumPath::Vpclmul}) {
    if (checksumPathSupported(path)) continue;
    EXPECT_THROW(sectorChecksumUpdateWith(path, 0, {}), std::invalid_argument);
  }
}

}  // namespace
}  // namespace quill
