#pragma once
// CRC-32/CD-ROM-EDC: polynomial 0x8001801B processed least significant bit first (reflected
// constant 0xD8018001), starting at 0, no final inversion. Check value: "123456789" -> 0x6EC2EDC4.
// It is the EDC of every sector and the checksum that recognises the expected release.

#include <cstdint>
#include <span>
#include <string_view>

namespace quill {

constexpr std::uint32_t kEdcReflectedPolynomial = 0xD8018001;
constexpr std::uint32_t kEdcCheckValue = 0x6EC2EDC4;

std::uint32_t sectorChecksum(std::span<const std::uint8_t> bytes);

// Continues a checksum over further bytes: sectorChecksum(a + b) == sectorChecksumUpdate(sectorChecksum(a), b).
std::uint32_t sectorChecksumUpdate(std::uint32_t crc, std::span<const std::uint8_t> bytes);

// One table step per byte: the reference the faster method must always agree with.
std::uint32_t sectorChecksumBytewise(std::uint32_t crc, std::span<const std::uint8_t> bytes);

// The ways of computing the checksum; sectorChecksumUpdate takes the fastest the CPU supports.
enum class ChecksumPath {
  Bytewise,   // one table step per byte
  Slicing16,  // sixteen tables, sixteen bytes a step: plain C++
  Pclmul,     // carry-less multiplication folding 16-byte blocks (PCLMULQDQ)
  Vpclmul,    // the same on 64-byte registers (VPCLMULQDQ with AVX-512)
};

std::string_view checksumPathName(ChecksumPath path);
bool checksumPathSupported(ChecksumPath path);
// The path sectorChecksumUpdate takes on this CPU, chosen once.
ChecksumPath fastestChecksumPath();
// Through one given path: for tests and benchmarks. Throws std::invalid_argument for a path this
// CPU cannot run.
std::uint32_t sectorChecksumUpdateWith(ChecksumPath path, std::uint32_t crc,
                                       std::span<const std::uint8_t> bytes);

}  // namespace quill
