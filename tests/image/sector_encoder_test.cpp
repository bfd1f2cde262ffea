#include "image/sector_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "image/sector_checksum.h"

namespace quill {
namespace {

using UserData = std::array<std::uint8_t, kUserDataSize>;

UserData randomUserData(std::mt19937& generator) {
  UserData data;
  for (auto& byte : data) byte = static_cast<std::uint8_t>(generator());
  return data;
}

SectorBytes encoded(const UserData& data, std::uint32_t sectorNumber, std::uint8_t submode) {
  SectorBytes sector;
  encodeSector(sector, data, sectorNumber, submode);
  return sector;
}

// The test's own field arithmetic (shift and add, no tables), so the check below shares nothing
// with the encoder: GF(2^8) over x^8 + x^4 + x^3 + x^2 + 1.
std::uint8_t fieldMultiply(std::uint8_t a, std::uint8_t b) {
  std::uint8_t product = 0;
  for (; b != 0; b >>= 1) {
    if (b & 1) product ^= a;
    a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
  }
  return product;
}

// The two parity equations of a code vector: sum of V_i and sum of V_i * alpha^(n-1-i), both 0.
bool syndromesVanish(const std::vector<std::uint8_t>& vector) {
  std::uint8_t plain = 0;
  std::uint8_t weighted = 0;
  for (std::uint8_t symbol : vector) {
    plain ^= symbol;
    weighted = fieldMultiply(weighted, 2) ^ symbol;  // Horner: ends as sum V_i * alpha^(n-1-i)
  }
  return plain == 0 && weighted == 0;
}

// Counts the P columns and Q diagonals whose syndromes do not vanish, with the header as zero.
int failingCodeVectors(SectorBytes sector) {
  std::fill_n(sector.begin() + 12, 4, std::uint8_t{0});
  const std::uint8_t* b = sector.data() + 12;
  int failures = 0;
  for (std::size_t column = 0; column < 86; ++column) {
    std::vector<std::uint8_t> vector;
    for (std::size_t row = 0; row < 24; ++row) vector.push_back(b[column + 86 * row]);
    vector.push_back(sector[2076 + column]);
    vector.push_back(sector[2162 + column]);
    failures += !syndromesVanish(vector);
  }
  for (std::size_t diagonal = 0; diagonal < 52; ++diagonal) {
    std::vector<std::uint8_t> vector;
    const std::size_t start = 86 * (diagonal / 2) + diagonal % 2;
    for (std::size_t i = 0; i < 43; ++i) vector.push_back(b[(start + 88 * i) % 2236]);
    vector.push_back(sector[2248 + diagonal]);
    vector.push_back(sector[2300 + diagonal]);
    failures += !syndromesVanish(vector);
  }
  return failures;
}

struct HeaderCase {
  std::uint32_t sectorNumber;
  std::array<std::uint8_t, 4> header;
};

class SectorEncoderHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(SectorEncoderHeader, RecordsBcdTimeOfSectorPlus150AndMode2) {
  const SectorBytes sector = encoded(UserData{}, GetParam().sectorNumber, kSubmodeData);
  EXPECT_TRUE(std::equal(GetParam().header.begin(), GetParam().header.end(), sector.begin() + 12));
}

INSTANTIATE_TEST_SUITE_P(Sectors, SectorEncoderHeader,
                         testing::Values(HeaderCase{0, {0x00, 0x02, 0x00, 0x02}},
                                         HeaderCase{22, {0x00, 0x02, 0x22, 0x02}},
                                         HeaderCase{916, {0x00, 0x14, 0x16, 0x02}},
                                         HeaderCase{278075, {0x61, 0x49, 0x50, 0x02}},
                                         HeaderCase{449849, {0x99, 0x59, 0x74, 0x02}}),
                         [](const testing::TestParamInfo<HeaderCase>& caseInfo) {
                           return "Sector" + std::to_string(caseInfo.param.sectorNumber);
                         });

TEST(SectorEncoder, RefusesSectorNumbersPastTheLastAddressable) {
  for (std::uint32_t sectorNumber : {kMaxSectorNumber + 1, 1'000'000u, UINT32_MAX}) {
    SCOPED_TRACE(sectorNumber);
    SectorBytes sector;
    sector.fill(0xA5);
    EXPECT_THROW(encodeSector(sector, UserData{}, sectorNumber, kSubmodeData), SectorNumberError);
    EXPECT_TRUE(std::all_of(sector.begin(), sector.end(), [](std::uint8_t b) { return b == 0xA5; }))
        << "the output is untouched";
  }
}

TEST(SectorEncoder, LaysOutSyncSubheaderTwiceAndUserData) {
  std::mt19937 generator(7);
  const UserData data = randomUserData(generator);
  SectorBytes sector;
  sector.fill(0xA5);  // previous content must not show through
  encodeSector(sector, data, 100, 0x89, 0x01, 0x02, 0x03);

  const std::array<std::uint8_t, 12> sync = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  const std::array<std::uint8_t, 8> subheader = {0x01, 0x02, 0x89, 0x03, 0x01, 0x02, 0x89, 0x03};
  EXPECT_TRUE(std::equal(sync.begin(), sync.end(), sector.begin()));
  EXPECT_TRUE(std::equal(subheader.begin(), subheader.end(), sector.begin() + 16));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), sector.begin() + 24));
  EXPECT_EQ(failingCodeVectors(sector), 0);
}

struct EdcCase {
  std::uint8_t submode;
  std::array<std::uint8_t, 4> edc;
};

TEST(SectorEncoder, EdcOfZeroSectors) {
  for (const EdcCase& known : {EdcCase{0x89, {0xAB, 0x59, 0x18, 0x68}}, EdcCase{0x08, {0x0B, 0x88, 0x81, 0x94}}}) {
    SCOPED_TRACE(static_cast<int>(known.submode));
    const SectorBytes sector = encoded(UserData{}, 0, known.submode);
    EXPECT_TRUE(std::equal(known.edc.begin(), known.edc.end(), sector.begin() + 2072));
  }
}

TEST(SectorEncoder, DifferentSectorNumbersDifferOnlyInTheAddress) {
  std::mt19937 generator(11);
  const UserData data = randomUserData(generator);
  const SectorBytes first = encoded(data, 23, kSubmodeData);
  const SectorBytes second = encoded(data, 449'849, kSubmodeData);
  for (std::size_t i = 0; i < kRawSectorSize; ++i) {
    if (i >= 12 && i <= 14) EXPECT_NE(first[i], second[i]) << "byte " << i;
    else EXPECT_EQ(first[i], second[i]) << "byte " << i;
  }
}

// The checker itself must notice a damaged sector, or the property test below proves nothing.
TEST(SectorEncoder, SyndromeCheckDetectsOneDamagedByte) {
  SectorBytes sector = encoded(UserData{}, 0, kSubmodeData);
  ASSERT_EQ(failingCodeVectors(sector), 0);
  for (std::size_t offset : {std::size_t{24}, std::size_t{2075}, std::size_t{2200}, std::size_t{2351}}) {
    SCOPED_TRACE(offset);
    SectorBytes damaged = sector;
    damaged[offset] ^= 0x40;
    EXPECT_GT(failingCodeVectors(damaged), 0);
  }
}

class SectorEncoderPath : public testing::TestWithParam<EncoderPath> {};

// Random and extreme user data, random subheaders: the EDC residue is 0, every syndrome vanishes,
// and the bytes equal those of the reference path.
TEST_P(SectorEncoderPath, BuildsValidSectorsIdenticalToReference) {
  if (!encoderPathSupported(GetParam())) {
    GTEST_SKIP() << "this CPU lacks the instructions of the " << encoderPathName(GetParam()) << " path";
  }
  std::mt19937 generator(static_cast<std::uint32_t>(GetParam()) + 100);
  std::vector<UserData> inputs = {UserData{}};
  inputs.emplace_back().fill(0xFF);
  for (int i = 0; i < 300; ++i) inputs.push_back(randomUserData(generator));

  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    const auto sectorNumber = static_cast<std::uint32_t>(generator() % (kMaxSectorNumber + 1));
    const auto submode = static_cast<std::uint8_t>(generator());
    const auto fileNumber = static_cast<std::uint8_t>(generator());
    SectorBytes sector;
    sector.fill(static_cast<std::uint8_t>(generator()));
    encodeSectorWith(GetParam(), sector, inputs[i], sectorNumber, submode, fileNumber, 0, 0);

    SectorBytes reference;
    encodeSectorWith(EncoderPath::Reference, reference, inputs[i], sectorNumber, submode, fileNumber, 0, 0);
    ASSERT_EQ(sector, reference);
    ASSERT_EQ(sectorChecksum(std::span(sector).subspan(16, 2060)), 0u);
    ASSERT_EQ(failingCodeVectors(sector), 0);
  }
}

// Every path, so that one the CPU lacks shows as skipped rather than missing.
INSTANTIATE_TEST_SUITE_P(All, SectorEncoderPath,
                         testing::Values(EncoderPath::Reference, EncoderPath::Portable, EncoderPath::Ssse3),
                         [](const testing::TestParamInfo<EncoderPath>& caseInfo) {
                           std::string name(encoderPathName(caseInfo.param));
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// A path the CPU runs can be chosen, and the encoder says which it runs; one it lacks is refused.
TEST_P(SectorEncoderPath, CanBeChosenExactlyWhenTheCpuRunsIt) {
  SectorBytes sector{};
  if (encoderPathSupported(GetParam())) {
    EXPECT_EQ(SectorEncoder(GetParam()).path(), GetParam());
  } else {
    EXPECT_THROW(SectorEncoder{GetParam()}, std::invalid_argument);
    EXPECT_THROW(encodeSectorWith(GetParam(), sector, UserData{}, 0, kSubmodeData), std::invalid_argument);
  }
}

// The paths are listed slowest first: encodeSector must take the last one this CPU runs.
TEST(SectorEncoder, EncodeSectorTakesTheFastestPathTheCpuRuns) {
  const std::vector<EncoderPath> supported = supportedEncoderPaths();
  ASSERT_FALSE(supported.empty());
  EXPECT_EQ(supported.front(), EncoderPath::Reference);
  EXPECT_EQ(fastestEncoderPath(), supported.back());
  EXPECT_EQ(SectorEncoder().path(), supported.back());

  // Holding an encoder of another path changes nothing for the rest of the process.
  const SectorEncoder reference(EncoderPath::Reference);
  EXPECT_EQ(SectorEncoder().path(), supported.back());
  EXPECT_EQ(fastestEncoderPath(), supported.back());
}

// The run encodes on one thread while another checks what was written; a test or benchmark may
// hold an encoder of another path meanwhile. Each gets its own path's bytes (and, built with
// ThreadSanitizer, no shared state is written).
TEST(SectorEncoder, EncodersOfDifferentPathsRunSideBySide) {
  std::mt19937 generator(7);
  std::vector<UserData> inputs;
  for (int i = 0; i < 64; ++i) inputs.push_back(randomUserData(generator));
  std::vector<SectorBytes> expected(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i)
    encodeSectorWith(EncoderPath::Reference, expected[i], inputs[i], static_cast<std::uint32_t>(i), kSubmodeData);

  const auto encodeAll = [&](const SectorEncoder& encoder) {
    std::vector<SectorBytes> sectors(inputs.size());
    for (int round = 0; round < 20; ++round)
      for (std::size_t i = 0; i < inputs.size(); ++i)
        encoder.encode(sectors[i], inputs[i], static_cast<std::uint32_t>(i), kSubmodeData);
    return sectors;
  };
  std::vector<SectorBytes> fromOtherThread;
  std::thread other([&] { fromOtherThread = encodeAll(SectorEncoder(EncoderPath::Portable)); });
  std::vector<SectorBytes> fromThisThread(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i)
    encodeSector(fromThisThread[i], inputs[i], static_cast<std::uint32_t>(i), kSubmodeData);
  const std::vector<SectorBytes> fastest = encodeAll(SectorEncoder());
  other.join();
  EXPECT_EQ(fromOtherThread, expected);
  EXPECT_EQ(fromThisThread, expected);
  EXPECT_EQ(fastest, expected);
}

// Encoded while the program's statics are set up, before main: the path must already be settled
// and right, whichever order the statics of the library and of this file are initialised in.
const SectorBytes kEncodedBeforeMain = encoded(UserData{}, 16, kSubmodeData);

TEST(SectorEncoder, EncodesBeforeMain) {
  SectorBytes reference;
  encodeSectorWith(EncoderPath::Reference, reference, UserData{}, 16, kSubmodeData);
  EXPECT_EQ(kEncodedBeforeMain, reference);
}

}  // namespace
}  // namespace quill
