/*
 * Tests agreesWithReference, the check that guards fast paths. Every checksum and encoder path
 * this CPU runs must pass it. EncoderFunctions pairs that are wrong in only one corner must each
 * fail it. Each faulty function wraps a correct one, Slicing16 or computeParityPortable, so that
 * corner is its only difference.
 */
#include "image/sector_dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "image/sector_checksum.h"
#include "image/sector_encoder.h"

namespace quill {
namespace {

using detail::agreesWithReference;
using detail::ChecksumFunction;
using detail::EncoderFunctions;

// Fast paths that are wrong only in a corner: the known answers must catch each of them, or a run
// would write with a faulty path and its read-back, which compares with a fresh encoding of the
// same path, would call the result whole.
std::uint32_t checksumWrongPastOneBlock(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
  const std::uint32_t right = detail::checksumFunction(ChecksumPath::Slicing16)(crc, bytes, length);
  // Right for up to 64 bytes, one bit off for anything longer.
  return length > 64 ? right ^ 1u : right;
}
std::uint32_t checksumWrongForAnUnevenLength(std::uint32_t crc, const std::uint8_t* bytes,
                                             std::size_t length) {
  // Drops the last length % 16 bytes, so a 70-byte range is summed as 64. Only multiples of 16
  // come out right.
  return detail::checksumFunction(ChecksumPath::Slicing16)(crc, bytes, length & ~std::size_t{15});
}
std::uint32_t checksumThatIgnoresItsStart(std::uint32_t, const std::uint8_t* bytes, std::size_t length) {
  // Always starts from 0, so only a zero start gives the right answer.
  return detail::checksumFunction(ChecksumPath::Slicing16)(0, bytes, length);
}
void parityWrongInOneQByte(detail::SectorSpan sector) {
  detail::computeParityPortable(sector);
  sector[kEccQOffset + kEccQSize - 1] ^= 0x80;
}
void parityThatLeavesPUnwritten(detail::SectorSpan sector) {
  detail::computeParityPortable(sector);
  // P is cleared after being computed, while Q is left as computed, so only P is wrong.
  std::fill_n(sector.begin() + kEccPOffset, kEccPSize, std::uint8_t{0});
}

TEST(SectorDispatch, EveryPathThisCpuRunsGivesTheReferenceAnswers) {
  for (ChecksumPath path :
       {ChecksumPath::Bytewise, ChecksumPath::Slicing16, ChecksumPath::Pclmul, ChecksumPath::Vpclmul}) {
    if (!checksumPathSupported(path)) continue;
    EXPECT_TRUE(agreesWithReference(detail::checksumFunction(path))) << checksumPathName(path);
  }
  for (EncoderPath path : supportedEncoderPaths())
    EXPECT_TRUE(agreesWithReference(detail::encoderFunctions(path))) << encoderPathName(path);
}

TEST(SectorDispatch, AFastPathWrongInACornerIsRefused) {
  struct Case {
    std::string name;
    EncoderFunctions functions;
  };
  // The correct checksum is paired with each faulty parity so that only the parity is wrong.
  const ChecksumFunction right = detail::checksumFunction(ChecksumPath::Slicing16);
  const Case cases[] = {
      {"checksum wrong past one block", {checksumWrongPastOneBlock, detail::computeParityPortable}},
      {"checksum wrong for an uneven length",
       {checksumWrongForAnUnevenLength, detail::computeParityPortable}},
      {"checksum that ignores its start", {checksumThatIgnoresItsStart, detail::computeParityPortable}},
      {"parity wrong in one Q byte", {right, parityWrongInOneQByte}},
      {"parity that leaves P unwritten", {right, parityThatLeavesPUnwritten}},
  };
  for (const Case& c : cases) EXPECT_FALSE(agreesWithReference(c.functions)) << c.name;
}

}  // namespace
}  // namespace quill
