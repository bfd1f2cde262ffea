// The straightforward parity: every data byte u at position i of its vector adds u*g0_i to the
// first parity byte and u*g1_i to the second, through log and antilog tables. Kept as the
// reference that the faster ways must match.

#include <array>

#include "image/gf256.h"
#include "image/sector_parity.h"

namespace quill::detail {
namespace {

// Logarithms of g0_i = (1 + a^(n-1-i)) / (1 + a) and g1_i = (a + a^(n-1-i)) / (1 + a).
template <std::size_t VectorLength>
struct CoefficientLogs {
  std::array<std::uint8_t, VectorLength - 2> g0{};
  std::array<std::uint8_t, VectorLength - 2> g1{};
};

template <std::size_t VectorLength>
constexpr CoefficientLogs<VectorLength> makeCoefficientLogs() {
  CoefficientLogs<VectorLength> logs;
  for (std::size_t i = 0; i + 2 < VectorLength; ++i) {
    const std::uint8_t power = gf256::alphaPower(static_cast<int>(VectorLength - 1 - i));
    const std::uint8_t g0 = gf256::multiply(1 ^ power, gf256::kInverseOfOnePlusAlpha);
    const std::uint8_t g1 = gf256::multiply(gf256::kAlpha ^ power, gf256::kInverseOfOnePlusAlpha);
    logs.g0[i] = gf256::kTables.log[g0];
    logs.g1[i] = gf256::kTables.log[g1];
  }
  return logs;
}

constexpr auto kPLogs = makeCoefficientLogs<kPVectorLength>();
constexpr auto kQLogs = makeCoefficientLogs<kQVectorLength>();

template <std::size_t VectorLength>
void addProducts(const CoefficientLogs<VectorLength>& logs, std::size_t position, std::uint8_t value,
                 std::uint8_t& parity0, std::uint8_t& parity1) {
  if (value == 0) return;
  const unsigned logValue = gf256::kTables.log[value];
  parity0 ^= gf256::kTables.antilog[logValue + logs.g0[position]];
  parity1 ^= gf256::kTables.antilog[logValue + logs.g1[position]];
}

}  // namespace

void computeParityReference(SectorSpan sector) {
  std::uint8_t* const base = sector.data() + kParityBase;

  for (std::size_t column = 0; column < kPColumns; ++column) {
    std::uint8_t p0 = 0;
    std::uint8_t p1 = 0;
    for (std::size_t row = 0; row < kPDataRows; ++row)
      addProducts(kPLogs, row, base[column + kPColumns * row], p0, p1);
    sector[kEccPOffset + column] = p0;
    sector[kEccPOffset + kPColumns + column] = p1;
  }

  // The diagonals read the P bytes just written.
  for (std::size_t diagonal = 0; diagonal < kQDiagonals; ++diagonal) {
    std::uint8_t q0 = 0;
    std::uint8_t q1 = 0;
    std::size_t index = kPColumns * (diagonal / 2) + (diagonal % 2);
    for (std::size_t i = 0; i < kQDataLength; ++i) {
      addProducts(kQLogs, i, base[index], q0, q1);
      index = (index + kQStep) % kQSpan;
    }
    sector[kEccQOffset + diagonal] = q0;
    sector[kEccQOffset + kQDiagonals + diagonal] = q1;
  }
}

}  // namespace quill::detail
