#pragma once
// The benchmarks' input: the same pseudo-random bytes on every run, so that figures compare.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace quill::bench {

// What a run of the benchmarks encodes: 64 MiB of user data, 32768 sectors.
constexpr std::size_t kRunBytes = 64u << 20;

inline std::vector<std::uint8_t> randomBytes(std::size_t count) {
  std::mt19937_64 generator(42);
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i + 8 <= count; i += 8) {
    const std::uint64_t word = generator();
    std::memcpy(bytes.data() + i, &word, 8);
  }
  return bytes;
}

// kRunBytes of random user data, made once per program.
inline const std::vector<std::uint8_t>& userData() {
  static const std::vector<std::uint8_t> data = randomBytes(kRunBytes);
  return data;
}

}  // namespace quill::bench
