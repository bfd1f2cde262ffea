// What the worst blocks an attacker can build cost the decoder, per byte of output, beside what an
// ordinary block costs: a tree nearly as deep as is still accepted (counts out of order, every
// output byte a code word 56 bits long), the same as change records applied to their target, a tree of
// one leaf (no stream at all; as change records, 2 GiB of empty records applied without being
// unpacked), and the refusal of a tree 255 levels deep. Multiplied by the most a patch may make a
// run unpack (16 bytes of change records per byte of every file, plus 4 KiB), these bound how long
// a crafted patch can keep a run busy.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "patch/huffman_decoder.h"
#include "patch/patch_entry.h"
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

// Counts out of order that build a tree 56 levels deep (the limit is 57), with symbol 0 at the
// bottom: every 0 of the output a 56-bit code word.
std::vector<quill::test::LeafEntry> deepestLeaves() {
  auto leaves = quill::test::outOfOrderLeaves(56);
  const auto codes = quill::test::codeWords(leaves);
  const auto deepest = std::max_element(codes.begin(), codes.end(), [](const auto& a, const auto& b) {
    return a.second.size() < b.second.size();
  });
  for (auto& leaf : leaves) {
    if (leaf.symbol == deepest->first) {
      leaf.symbol = 0;
    } else if (leaf.symbol == 0) {
      leaf.symbol = deepest->first;
    }
  }
  return leaves;
}

void BM_DecodeDeepestAcceptedTree(benchmark::State& state) {
  const auto leaves = deepestLeaves();
  const std::vector<std::uint8_t> data(kOutputBytes, 0);
  const std::vector<std::uint8_t> block = quill::test::encodeWithLeaves(data, leaves);
  for (auto _ : state) {
    std::vector<std::uint8_t> output = quill::decodeBlock(block, 0);
    benchmark::DoNotOptimize(output.data());
  }
  reportPerByte(state, kOutputBytes);
}

// An ordinary block: text-like bytes (a few dozen symbols, skewed counts) as a translation's are.
void BM_DecodeOrdinaryBlock(benchmark::State& state) {
  std::vector<std::uint8_t> data(kOutputBytes);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>("etaoin shrdlu"[(i * 7 + i / 13) % 13]);
  const std::vector<std::uint8_t> block = quill::test::encodeBlock(data);
  for (auto _ : state) {
    std::vector<std::uint8_t> output = quill::decodeBlock(block, 0);
    benchmark::DoNotOptimize(output.data());
  }
  reportPerByte(state, kOutputBytes);
}

// The deepest accepted tree with symbol 0 at the bottom: change records that are all empty, each
// of their bytes a 56-bit code word, applied to a target they may take (16 per byte plus 4 KiB).
void BM_ApplyDeepestAcceptedChangeStream(benchmark::State& state) {
  const auto leaves = deepestLeaves();
  const std::vector<std::uint8_t> emptyRecords(kOutputBytes, 0);
  const std::vector<std::uint8_t> block = quill::test::encodeWithLeaves(emptyRecords, leaves);
  std::vector<std::uint8_t> target(kOutputBytes / quill::kChangeStreamBytesPerTargetByte);
  for (auto _ : state) {
    quill::applyChangeRecords(block, 0, target);
    benchmark::DoNotOptimize(target.data());
  }
  reportPerByte(state, kOutputBytes);
}

// The same block shared by the entries of every moved file, as a crafted patch's offsets can make
// it: unpacked twice, its writes then kept and given to every later file. Per file.
void BM_ApplyDeepestAcceptedChangeStreamToEveryFile(benchmark::State& state) {
  const auto leaves = deepestLeaves();
  const std::vector<std::uint8_t> block =
      quill::test::encodeWithLeaves(std::vector<std::uint8_t>(kOutputBytes, 0), leaves);
  std::vector<std::uint8_t> target(kOutputBytes / quill::kChangeStreamBytesPerTargetByte);
  constexpr std::size_t kMovedFiles = 1124;
  for (auto _ : state) {
    quill::ChangeBlockCache cache;
    for (std::size_t file = 0; file < kMovedFiles; ++file) quill::applyChangeRecords(block, 0, target, nullptr, &cache);
    benchmark::DoNotOptimize(target.data());
  }
  state.counters["per_file"] = benchmark::Counter(static_cast<double>(kMovedFiles),
                                                  benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// 2 GiB of one repeated 0 as change records: empty records, applied without being unpacked.
void BM_ApplyRepeatedEmptyRecords(benchmark::State& state) {
  constexpr std::int32_t kStated = 0x7FFFFFF8;
  const std::vector<std::uint8_t> block = quill::test::oneLeafBlock(kStated);
  std::vector<std::uint8_t> target(16);
  for (auto _ : state) {
    quill::applyChangeRecords(block, 0, target);
    benchmark::DoNotOptimize(target.data());
  }
  reportPerByte(state, kStated);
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

BENCHMARK(BM_DecodeOrdinaryBlock);
BENCHMARK(BM_DecodeDeepestAcceptedTree);
BENCHMARK(BM_ApplyDeepestAcceptedChangeStream);
BENCHMARK(BM_ApplyDeepestAcceptedChangeStreamToEveryFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyRepeatedEmptyRecords);
BENCHMARK(BM_DecodeOneLeaf);
BENCHMARK(BM_RefuseDeepestTree);
