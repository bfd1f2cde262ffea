#include "support/checksum_forge.h"

#include <stdexcept>

#include "image/sector_checksum.h"
#include "platform/byte_order.h"

namespace quill::test {
namespace {

// Undoes 32 single-bit steps of the reflected CRC register with zero input bits. A forward step
// shifts right and XORs the polynomial when the bit shifted out was 1; the polynomial's top bit
// is set, so the top bit of the result tells which case happened.
std::uint32_t unshift32ZeroBits(std::uint32_t crc) {
  for (int bit = 0; bit < 32; ++bit) {
    if (crc & 0x80000000u) {
      crc = ((crc ^ kEdcReflectedPolynomial) << 1) | 1u;
    } else {
      crc <<= 1;
    }
  }
  return crc;
}

}  // namespace

void forgeChecksum(std::span<std::uint8_t> data, std::uint32_t target) {
  if (data.size() < 4) throw std::invalid_argument("forgeChecksum needs at least four bytes");
  const std::uint32_t prefix = sectorChecksum(data.first(data.size() - 4));
  // Feeding four bytes X is: register ^= X, then 32 zero-bit steps.
  putU32le(data.last<4>(), unshift32ZeroBits(target) ^ prefix);
}

}  // namespace quill::test
