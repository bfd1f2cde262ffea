#include "image/sector_check.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "image/sector_checksum.h"
#include "image/sector_parity.h"
#include "platform/byte_order.h"

namespace quill {
namespace {

// A Form 2 sector: subheader and 2324 bytes of data under its EDC, which sits in the last 4 bytes.
constexpr std::size_t kForm2EdcOffset = kRawSectorSize - kEdcSize;  // 2348

// The product code, counted from the header: 26 rows of 86 bytes (the last two are P0 and P1);
// Q diagonal d takes, for i = 0..42, the byte at (86 * (d / 2) + d % 2 + 88 * i) mod 2236.
// The geometry is the encoder's (sector_parity.h).
constexpr std::size_t kRowLength = detail::kPColumns;
constexpr std::size_t kRows = detail::kPRows;
constexpr std::size_t kCodeSpan = detail::kQSpan;
constexpr std::size_t kDiagonals = detail::kQDiagonals;
constexpr std::size_t kDiagonalData = detail::kQDataLength;
constexpr std::size_t kDiagonalStep = detail::kQStep;

// Where element i of the Q diagonals 2k and 2k + 1 lies: one column pair per k, worked out once.
struct DiagonalOffsets {
  std::array<std::array<std::uint16_t, kDiagonals / 2>, kDiagonalData> at{};
};
constexpr DiagonalOffsets makeDiagonalOffsets() {
  DiagonalOffsets offsets;
  for (std::size_t i = 0; i < kDiagonalData; ++i) {
    for (std::size_t pair = 0; pair < kDiagonals / 2; ++pair) {
      offsets.at[i][pair] = static_cast<std::uint16_t>((kRowLength * pair + kDiagonalStep * i) % kCodeSpan);
    }
  }
  return offsets;
}
constexpr DiagonalOffsets kDiagonalOffsets = makeDiagonalOffsets();

// Eight field elements at once: each multiplied by alpha in GF(2^8) over x^8 + x^4 + x^3 + x^2 + 1.
std::uint64_t timesAlpha(std::uint64_t bytes) {
  const std::uint64_t high = bytes & 0x8080808080808080ULL;
  return ((bytes & 0x7F7F7F7F7F7F7F7FULL) << 1) ^ ((high >> 7) * 0x1D);
}

// Accumulates rows of code vectors side by side: plain sums, and Horner's rule, which ends with
// sum of V_i * alpha^(n-1-i). Both vanish for every vector of a whole sector.
template <std::size_t Words>
struct Syndromes {
  std::array<std::uint64_t, Words> plain{};
  std::array<std::uint64_t, Words> weighted{};

  void add(const std::uint8_t* row) {
    for (std::size_t w = 0; w < Words; ++w) {
      std::uint64_t word;
      std::memcpy(&word, row + 8 * w, 8);
      plain[w] ^= word;
      weighted[w] = timesAlpha(weighted[w]) ^ word;
    }
  }
  bool vanish(std::size_t vectors) const {
    std::array<std::uint8_t, 8 * Words> a, b;
    std::memcpy(a.data(), plain.data(), a.size());
    std::memcpy(b.data(), weighted.data(), b.size());
    return std::all_of(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(vectors), [](auto x) { return x == 0; }) &&
           std::all_of(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(vectors), [](auto x) { return x == 0; });
  }
};

bool parityHolds(std::span<const std::uint8_t, kRawSectorSize> sector) {
  // The code bytes with the header counted as zero, padded so whole words can be read past a row.
  std::array<std::uint8_t, kCodeSpan + 8> code{};
  std::memcpy(code.data(), sector.data() + kHeaderOffset, kCodeSpan);
  std::fill_n(code.begin(), kHeaderSize, std::uint8_t{0});

  Syndromes<11> p;  // 86 columns, in 88 bytes
  for (std::size_t row = 0; row < kRows; ++row) p.add(code.data() + kRowLength * row);
  if (!p.vanish(kRowLength)) return false;

  Syndromes<7> q;  // 52 diagonals, in 56 bytes
  std::array<std::uint8_t, 56> row{};
  for (std::size_t i = 0; i < kDiagonalData; ++i) {
    // Diagonals 2k and 2k + 1 take the two bytes of one column pair.
    for (std::size_t pair = 0; pair < kDiagonals / 2; ++pair) {
      std::memcpy(&row[2 * pair], &code[kDiagonalOffsets.at[i][pair]], 2);
    }
    q.add(row.data());
  }
  std::copy_n(sector.begin() + kEccQOffset, kDiagonals, row.begin());
  q.add(row.data());
  std::copy_n(sector.begin() + kEccQOffset + kDiagonals, kDiagonals, row.begin());
  q.add(row.data());
  return q.vanish(kDiagonals);
}

bool edcHolds(std::span<const std::uint8_t, kRawSectorSize> sector, std::size_t edcOffset) {
  const auto covered = sector.subspan(kSubheaderOffset, edcOffset - kSubheaderOffset);
  return sectorChecksum(covered) == getU32le(sector.data() + edcOffset);
}

}  // namespace

std::string_view sectorFaultName(SectorFault fault) {
  switch (fault) {
    case SectorFault::None: return "whole";
    case SectorFault::Sync: return "bad sync pattern";
    case SectorFault::Address: return "wrong address in the header";
    case SectorFault::Mode: return "not a Mode 2 sector";
    case SectorFault::Subheader: return "the two copies of the subheader differ";
    case SectorFault::Edc: return "bad EDC";
    case SectorFault::Parity: return "bad ECC parity";
  }
  return "";
}

SectorVerdict checkSector(std::span<const std::uint8_t, kRawSectorSize> sector, std::uint32_t sectorNumber) {
  if (std::all_of(sector.begin(), sector.end(), [](std::uint8_t byte) { return byte == 0; })) {
    return {SectorKind::Blank, SectorFault::None};
  }
  const bool form2 = (sector[kSubheaderOffset + 2] & kSubmodeForm2) != 0;
  const SectorKind kind = form2 ? SectorKind::Form2 : SectorKind::Form1;
  if (!std::equal(kSyncPattern.begin(), kSyncPattern.end(), sector.begin())) return {kind, SectorFault::Sync};
  const std::array<std::uint8_t, 3> address = sectorAddress(sectorNumber);
  if (!std::equal(address.begin(), address.end(), sector.begin() + kHeaderOffset)) return {kind, SectorFault::Address};
  if (sector[kHeaderOffset + 3] != kMode2) return {kind, SectorFault::Mode};
  if (!std::equal(sector.begin() + kSubheaderOffset, sector.begin() + kSubheaderOffset + kSubheaderSize,
                  sector.begin() + kSubheaderOffset + kSubheaderSize)) {
    return {kind, SectorFault::Subheader};
  }
  if (form2) {
    // Form 2 sectors may leave their EDC out (0).
    if (getU32le(sector.data() + kForm2EdcOffset) != 0 && !edcHolds(sector, kForm2EdcOffset)) {
      return {kind, SectorFault::Edc};
    }
    return {kind, SectorFault::None};
  }
  if (!edcHolds(sector, kEdcOffset)) return {kind, SectorFault::Edc};
  if (!parityHolds(sector)) return {kind, SectorFault::Parity};
  return {kind, SectorFault::None};
}

}  // namespace quill
