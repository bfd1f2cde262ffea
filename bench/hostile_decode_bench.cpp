// What the worst blocks an attacker can build cost the decoder, per byte of output: the deepest
// tree that is still accepted (Fibonacci counts, every output byte a code word 43 bits long), a
// tree of one leaf (no stream at all), and the refusal of a tree 255 levels deep. Multiplied by the
// most a patch may make a run unpack, these bound how long a crafted patch can keep a run busy.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "patch/huffman_decoder.h"
#include "patch/patch_error.h"
#include "support/hostile_patches.h"
#include "support/huffman_encoder.h"

namespace {

constexpr std::size_t kOutputBytes = 1 << 20;

void reportPerByte(benchmark::State& state, std::size_t bytesPerIteration) {
  const auto bytes = static_cast<double>(bytesPerIteration);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytesPerIteration));
  // Seconds per output byte.
  state.counters["per_byte"] =
      benchmark::Counter(bytes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Fibonacci counts on 44 leaves total F(46) - 1, within 32 bits: the deepest tree real counts
// build. Symbol 43 lies 43 levels down; the data is nothing else.
void BM_DecodeDeepestAcceptedTree(benchmark::State& state) {
  const auto leaves = quill::test::fibonacciLeaves(44);
  const std::vector<std::uint8_t> data(kOutputBytes, 43);
  const std::vector<std::uint8_t> block = quill::test::encodeWithLeaves(data, leaves);
  for (auto _ : state) {
    std::vector<std::uint8_t> output = quill::decodeBlock(block, 0);
    benchmark::DoNotOptimize(output.data());
  }
  reportPerByte(state, kOutputBytes);
}

void BM_DecodeOneLeaf(benchmark::State& state) {
  const std::vector<std::uint8_t> block = quill::test::oneLeafBlock(64 * 1024 * 1024);
  for (auto _ : state) {
    std::vector<std::uint8_t> output = quill::decodeBlock(block, 0);
    benchmark::DoNotOptimize(output.data());
  }
  reportPerByte(state, 64 * 1024 * 1024);
}

// The refusal reads the header and builds the tree: its cost does not grow with the stated length.
void BM_RefuseDeepestTree(benchmark::State& state) {
  const std::vector<std::uint8_t> block = quill::test::deepestTreeBlock(static_cast<std::int32_t>(kOutputBytes));
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(quill::decodeBlock(block, 0).data());
      state.SkipWithError("the deepest tree was decoded");
      break;
    } catch (const quill::PatchDamagedError&) {
    }
  }
  reportPerByte(state, kOutputBytes);
}

}  // namespace

BENCHMARK(BM_DecodeDeepestAcceptedTree);
BENCHMARK(BM_DecodeOneLeaf);
BENCHMARK(BM_RefuseDeepestTree);
