#pragma once
// The parity on 16-byte vector registers, written once over a register type V and compiled in one
// file per instruction set (sector_parity_geometry.h explains the method), W symbols at a time. V
// gives: Reg, kWidth, kQChunks (chunk offsets of the Q accumulator), zero, load, store,
// loadRow<shift> (lane k is row byte shift + k where 0 <= shift + k < 86, zero elsewhere), bitXor,
// select, timesAlpha, times<factor>, reversePairs.
//
// Every load and store stays inside the sector buffer or a local buffer; a row load that covers
// lanes outside the row reads only bytes of neighbouring rows (checked at compile time below).

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "image/gf256.h"
#include "image/sector_parity.h"
#include "image/sector_parity_geometry.h"

namespace quill::detail {

// Chunks of width W covering length bytes, the last one overlapping its neighbour.
template <std::size_t W, std::size_t Length>
constexpr auto chunkOffsets() {
  static_assert(Length >= W);
  std::array<std::size_t, (Length + W - 1) / W> offsets{};
  for (std::size_t i = 0; i < offsets.size(); ++i) offsets[i] = i * W;
  offsets.back() = Length - W;
  return offsets;
}

template <class V, std::size_t N>
constexpr bool qChunksAreSafe(const std::array<int, N>& chunks) {
  constexpr int W = static_cast<int>(V::kWidth);
  // Cover bytes 2..137, stay inside the local buffer (which starts 16 bytes early), and for each
  // row load only from inside the sector.
  for (int byte = static_cast<int>(kQBandStart); byte < static_cast<int>(qRowOffset(0) + kPColumns); ++byte) {
    bool covered = false;
    for (int c : chunks) covered = covered || (byte >= c && byte < c + W);
    if (!covered) return false;
  }
  for (int c : chunks) {
    if (c < -16 || c + W > static_cast<int>(kQAccumulatorSize) + 16) return false;
    for (std::size_t row = 0; row < kPRows; ++row) {
      const int offset = static_cast<int>(qRowOffset(row));
      if (c + W <= offset || c >= offset + static_cast<int>(kPColumns)) continue;
      const int first = static_cast<int>(kParityBase + kPColumns * row) + (c - offset);
      if (first < 0 || first + W > static_cast<int>(kRawSectorSize)) return false;
    }
  }
  return true;
}

// Calls f(integral_constant<k>) for k = 0..N-1: constant indices from the start let the compiler
// keep arrays of accumulators in registers.
template <class F, std::size_t... K>
[[gnu::always_inline]] inline void forEachIndex(std::index_sequence<K...>, F&& f) {
  (f(std::integral_constant<std::size_t, K>{}), ...);
}

// Lane t of a band holds diagonal pair 25 - t/2; bit k of that exponent, as a lane mask.
struct ExponentMasks {
  std::array<std::array<std::uint8_t, 64>, 5> bits{};
};
constexpr ExponentMasks makeExponentMasks() {
  ExponentMasks masks;
  for (std::size_t k = 0; k < 5; ++k)
    for (std::size_t t = 0; t < kQDiagonals; ++t)
      masks.bits[k][t] = (((kQDiagonals / 2 - 1 - t / 2) >> k) & 1) ? 0xFF : 0x00;
  return masks;
}
inline constexpr ExponentMasks kExponentMasks = makeExponentMasks();

// Internal linkage: each instruction-set file keeps its own copy, so no copy built with SSSE3
// can be picked by the linker for the portable file.
template <class V>
static inline void computeParityVector(SectorSpan sector) {
  using Reg = typename V::Reg;
  constexpr std::size_t W = V::kWidth;
  static_assert(W <= kQDiagonals, "the bands are folded W of their 52 lanes at a time");
  constexpr std::uint8_t kInv = gf256::kInverseOfOnePlusAlpha;
  std::uint8_t* const base = sector.data() + kParityBase;

  // P: sum and Horner over the 24 rows, all 86 columns at once.
  {
    constexpr auto offsets = chunkOffsets<W, kPColumns>();
    Reg sum[offsets.size()];
    Reg horner[offsets.size()];
    for (std::size_t k = 0; k < offsets.size(); ++k) sum[k] = horner[k] = V::zero();
    for (std::size_t row = 0; row < kPDataRows; ++row) {
      forEachIndex(std::make_index_sequence<offsets.size()>{}, [&](auto k) __attribute__((always_inline)) {
        const Reg x = V::load(base + kPColumns * row + offsets[k]);
        sum[k] = V::bitXor(sum[k], x);
        horner[k] = V::bitXor(V::timesAlpha(horner[k]), x);
      });
    }
    std::uint8_t* const p = sector.data() + kEccPOffset;
    for (std::size_t k = 0; k < offsets.size(); ++k) {
      const Reg p0 = V::bitXor(V::template times<kInv>(sum[k]),
                               V::template times<gf256::multiply(gf256::alphaPower(2), kInv)>(horner[k]));
      V::store(p + offsets[k], p0);
      V::store(p + kPColumns + offsets[k], V::bitXor(sum[k], p0));
    }
  }

  // Q: the 26 rows placed at falling offsets in the accumulator, summed and run through Horner.
  // The chunks go in groups, each over all rows, so that a group's accumulators fit in the
  // register file.
  constexpr auto chunks = V::kQChunks;
  static_assert(qChunksAreSafe<V>(chunks));
  constexpr std::size_t kGroup = 5;
  constexpr int kLead = 16;  // room for chunks that start before byte 0
  using Accumulator = std::array<std::uint8_t, kLead + kQAccumulatorSize + 64>;
  alignas(16) Accumulator g0{};
  alignas(16) Accumulator g1{};
  forEachIndex(std::make_index_sequence<(chunks.size() + kGroup - 1) / kGroup>{}, [&](auto group) __attribute__((always_inline)) {
    constexpr std::size_t kFirst = group * kGroup;
    constexpr std::size_t kCount = std::min(kGroup, chunks.size() - kFirst);
    Reg plain[kCount];
    Reg horner[kCount];
    forEachIndex(std::make_index_sequence<kCount>{}, [&](auto k) __attribute__((always_inline)) {
      plain[k] = horner[k] = V::zero();
    });
    // Rows unrolled too: which chunks a row reaches, and the masks of its loads, are constants.
    forEachIndex(std::make_index_sequence<kPRows>{}, [&](auto row) __attribute__((always_inline)) {
      constexpr int offset = static_cast<int>(qRowOffset(row));
      const std::uint8_t* const bytes = base + kPColumns * row;
      forEachIndex(std::make_index_sequence<kCount>{}, [&](auto k) __attribute__((always_inline)) {
        horner[k] = V::timesAlpha(horner[k]);
        constexpr int c = chunks[kFirst + k];
        if constexpr (c + static_cast<int>(W) > offset && c < offset + static_cast<int>(kPColumns)) {
          const Reg x = V::template loadRow<c - offset>(bytes);
          plain[k] = V::bitXor(plain[k], x);
          horner[k] = V::bitXor(horner[k], x);
        }
      });
    });
    forEachIndex(std::make_index_sequence<kCount>{}, [&](auto k) __attribute__((always_inline)) {
      V::store(g0.data() + kLead + chunks[kFirst + k], plain[k]);
      V::store(g1.data() + kLead + chunks[kFirst + k], horner[k]);
    });
  });

  // Bands folded into 52 lanes: z = sum of the plain bands, h = sum of a^(19-26k) * Horner bands,
  // then h * a^(25 - t/2) for lane t (diagonal pair 25 - t/2), one exponent bit at a time.
  constexpr std::size_t kBandChunks = (kQDiagonals + W - 1) / W;
  alignas(16) std::array<std::uint8_t, 64 + 64> z{};   // band lanes at 64..115, room before
  alignas(16) std::array<std::uint8_t, 64 + 64> q0{};
  for (std::size_t chunk = 0; chunk < kBandChunks; ++chunk) {
    const std::size_t t = std::min(chunk * W, kQDiagonals - W);
    const auto band = [&](const Accumulator& g, std::size_t k) {
      return V::load(g.data() + kLead + kQBandStart + k * kQDiagonals + t);
    };
    const Reg zSum = V::bitXor(V::bitXor(band(g0, 0), band(g0, 1)), band(g0, 2));
    Reg h = V::bitXor(V::bitXor(V::template times<gf256::alphaPower(kQBandExponents[0])>(band(g1, 0)),
                                V::template times<gf256::alphaPower(kQBandExponents[1])>(band(g1, 1))),
                      V::template times<gf256::alphaPower(kQBandExponents[2])>(band(g1, 2)));
    h = V::select(V::load(kExponentMasks.bits[0].data() + t), V::template times<gf256::alphaPower(1)>(h), h);
    h = V::select(V::load(kExponentMasks.bits[1].data() + t), V::template times<gf256::alphaPower(2)>(h), h);
    h = V::select(V::load(kExponentMasks.bits[2].data() + t), V::template times<gf256::alphaPower(4)>(h), h);
    h = V::select(V::load(kExponentMasks.bits[3].data() + t), V::template times<gf256::alphaPower(8)>(h), h);
    h = V::select(V::load(kExponentMasks.bits[4].data() + t), V::template times<gf256::alphaPower(16)>(h), h);
    V::store(z.data() + 64 + t, zSum);
    V::store(q0.data() + 64 + t, V::template times<kInv>(V::bitXor(zSum, h)));
  }

  // Band lane t is diagonal 50 - 2(t/2) + t%2: the pairs come out reversed.
  std::uint8_t* const q = sector.data() + kEccQOffset;
  for (std::size_t chunk = 0; chunk < kBandChunks; ++chunk) {
    const std::size_t d = std::min(chunk * W, kQDiagonals - W);
    const std::size_t source = 64 + kQDiagonals - d - W;
    const Reg first = V::reversePairs(V::load(q0.data() + source));
    V::store(q + d, first);
    V::store(q + kQDiagonals + d, V::bitXor(V::reversePairs(V::load(z.data() + source)), first));
  }
}

}  // namespace quill::detail
