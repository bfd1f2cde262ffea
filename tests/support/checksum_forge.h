#pragma once
// The sector checksum starts at 0 and is never inverted, so it is linear over GF(2): the last four
// bytes of a range can be solved for so that the range checksums to any chosen value.

#include <cstdint>
#include <span>

namespace quill::test {

// Overwrites the last four bytes of data so that sectorChecksum(data) == target.
void forgeChecksum(std::span<std::uint8_t> data, std::uint32_t target);

}  // namespace quill::test
