/*
 * Checks checkSector against sectors built by encodeSector. A freshly encoded sector is whole at
 * its own address, and each single-field damage is reported as the named SectorFault while the
 * sector still reads as Form1. All-zero and Form 2 sectors are classified by kind. Each damage
 * case starts from encodedSector, so the damaged byte is the only difference from a sector the
 * checker accepts.
 */
#include "image/sector_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "image/sector_checksum.h"
#include "image/sector_encoder.h"
#include "platform/byte_order.h"

namespace quill {
namespace {

constexpr std::uint32_t kSector = 12345;

// The fixed seed 7 makes the user data, and so every expected verdict, the same on each run.
SectorBytes encodedSector() {
  std::mt19937 generator(7);
  std::array<std::uint8_t, kUserDataSize> data;
  for (auto& byte : data) byte = static_cast<std::uint8_t>(generator());
  SectorBytes sector;
  encodeSector(sector, data, kSector, kSubmodeData);
  return sector;
}

struct DamageCase {
  const char* name;
  std::function<void(SectorBytes&)> damage;
  SectorFault fault;
};

class SectorDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(SectorDamage, IsNamed) {
  SectorBytes sector = encodedSector();
  // If the undamaged sector already failed, the fault expected below would prove nothing.
  ASSERT_EQ(checkSector(sector, kSector).fault, SectorFault::None);
  GetParam().damage(sector);
  const SectorVerdict verdict = checkSector(sector, kSector);
  EXPECT_EQ(verdict.kind, SectorKind::Form1);
  EXPECT_EQ(verdict.fault, GetParam().fault) << sectorFaultName(verdict.fault);
}

// Each case touches one field: byte 5 inside the sync, a bit of the third header byte, the fourth
// header byte set to 1, and a bit of the second subheader copy so the two copies disagree. Others
// hit a user data byte and an EDC byte, which are both caught by the EDC, and the first and last
// bytes of P and Q.
INSTANTIATE_TEST_SUITE_P(
    EveryField, SectorDamage,
    ::testing::Values(DamageCase{"Sync", [](SectorBytes& s) { s[5] = 0; }, SectorFault::Sync},
                      DamageCase{"Address", [](SectorBytes& s) { s[kHeaderOffset + 2] ^= 1; }, SectorFault::Address},
                      DamageCase{"Mode", [](SectorBytes& s) { s[kHeaderOffset + 3] = 1; }, SectorFault::Mode},
                      DamageCase{"SubheaderCopy", [](SectorBytes& s) { s[kSubheaderOffset + 4] ^= 0x40; },
                                 SectorFault::Subheader},
                      DamageCase{"UserData", [](SectorBytes& s) { s[kUserDataOffset + 1000] ^= 0x10; }, SectorFault::Edc},
                      DamageCase{"Edc", [](SectorBytes& s) { s[kEdcOffset] ^= 1; }, SectorFault::Edc},
                      // The parity is not covered by the EDC: only the syndromes see it.
                      DamageCase{"FirstPByte", [](SectorBytes& s) { s[kEccPOffset] ^= 0x80; }, SectorFault::Parity},
                      DamageCase{"LastPByte", [](SectorBytes& s) { s[kEccQOffset - 1] ^= 1; }, SectorFault::Parity},
                      DamageCase{"FirstQByte", [](SectorBytes& s) { s[kEccQOffset] ^= 2; }, SectorFault::Parity},
                      DamageCase{"LastQByte", [](SectorBytes& s) { s[kRawSectorSize - 1] ^= 0xFF; }, SectorFault::Parity}),
    [](const ::testing::TestParamInfo<DamageCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(SectorCheck, AWholeSectorAtAnotherAddressIsNotWholeHere) {
  // The sector is otherwise whole, so a number off by one shows only as an Address fault.
  EXPECT_EQ(checkSector(encodedSector(), kSector + 1).fault, SectorFault::Address);
}

TEST(SectorCheck, EncodedSectorsAreWholeAtEveryAddressAndSubmode) {
  for (std::uint32_t number : {0u, 22u, 74u, 75u, 4499u, 4500u, 278075u, kMaxSectorNumber}) {
    for (std::uint8_t submode : {kSubmodeData, kSubmodeEndOfFile}) {
      std::array<std::uint8_t, kUserDataSize> data{};
      // One byte varies with the number, so each sector has distinct data and its own EDC and
      // parity.
      data[number % kUserDataSize] = static_cast<std::uint8_t>(number);
      SectorBytes sector;
      encodeSector(sector, data, number, submode);
      EXPECT_TRUE(checkSector(sector, number).whole()) << number;
    }
  }
}

TEST(SectorCheck, AnAllZeroSectorIsBlank) {
  const SectorBytes zeros{};
  EXPECT_EQ(checkSector(zeros, kSector).kind, SectorKind::Blank);
  EXPECT_TRUE(checkSector(zeros, kSector).whole());
}

TEST(SectorCheck, AForm2SectorIsJudgedByItsEdcWhereItHasOne) {
  SectorBytes sector = encodedSector();
  // Both subheader copies get the same byte, since copies that disagree are a Subheader fault.
  sector[kSubheaderOffset + 2] = sector[kSubheaderOffset + 6] = 0x20 | 0x04;  // Form 2, audio
  constexpr std::size_t kForm2Edc = kRawSectorSize - 4;
  // The Form 2 EDC takes the last four bytes, and zeroing it gives a sector with an empty checksum
  // field.
  putU32le(&sector[kForm2Edc], 0);
  EXPECT_EQ(checkSector(sector, kSector).kind, SectorKind::Form2);
  EXPECT_TRUE(checkSector(sector, kSector).whole()) << "no EDC: nothing to check";
  // Once the field is filled, it covers everything from the subheader up to the field itself.
  // Flipping a bit of byte 1000 afterwards shows as an Edc fault.
  putU32le(&sector[kForm2Edc],
           sectorChecksum(std::span<const std::uint8_t>(sector).subspan(kSubheaderOffset, kForm2Edc - kSubheaderOffset)));
  EXPECT_TRUE(checkSector(sector, kSector).whole());
  sector[1000] ^= 1;
  EXPECT_EQ(checkSector(sector, kSector).fault, SectorFault::Edc);
}

}  // namespace
}  // namespace quill
