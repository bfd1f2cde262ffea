// Speed of compressed blocks, in bytes of unpacked data per second, on the two kinds of payload a
// patch carries: script text and executable or data files. Decoding is what a run does; encoding
// is what make-patch does.

#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "patch/huffman_decoder.h"
#include "patch/huffman_encoder.h"
#include "support/huffman_encoder.h"

namespace {

constexpr std::size_t kPayloadSize = 1 << 20;

std::vector<std::uint8_t> textLike() {
  const std::array<std::string, 24> words = {
      "the", "of", "and", "a", "to", "in", "is", "you", "that", "it", "he", "was",
      "for", "on", "are", "as", "with", "his", "they", "sword", "castle", "whispered", "Quill", "mere"};
  std::mt19937 random(1);
  std::geometric_distribution<std::size_t> pick(0.15);
  std::vector<std::uint8_t> data;
  while (data.size() < kPayloadSize) {
    const std::string& word = words[pick(random) % words.size()];
    data.insert(data.end(), word.begin(), word.end());
    const auto mark = random() % 16;
    data.push_back(mark == 0 ? '.' : mark == 1 ? ',' : mark == 2 ? '\n' : ' ');
  }
  data.resize(kPayloadSize);
  return data;
}

// Skewed bytes (small values and a few opcodes common) broken up by runs of zeros.
std::vector<std::uint8_t> executableLike() {
  std::mt19937 random(2);
  std::geometric_distribution<int> small(0.08);
  std::geometric_distribution<std::size_t> run(0.05);
  std::vector<std::uint8_t> data;
  while (data.size() < kPayloadSize) {
    if (random() % 8 == 0) {
      data.insert(data.end(), run(random) + 1, 0);
    } else if (random() % 4 == 0) {
      static constexpr std::array<std::uint8_t, 6> kOpcodes = {0x27, 0xBD, 0x8F, 0xAF, 0x03, 0xE0};
      data.push_back(kOpcodes[random() % kOpcodes.size()]);
    } else {
      data.push_back(static_cast<std::uint8_t>(small(random)));
    }
  }
  data.resize(kPayloadSize);
  return data;
}

void decode(benchmark::State& state, const std::vector<std::uint8_t>& data) {
  const std::vector<std::uint8_t> block = quill::test::encodeBlock(data);
  for (auto _ : state) {
    std::vector<std::uint8_t> output = quill::decodeBlock(block, 0);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
  state.counters["ratio"] = static_cast<double>(block.size()) / static_cast<double>(data.size());
}

void BM_DecodeTextLike(benchmark::State& state) { decode(state, textLike()); }
void BM_DecodeExecutableLike(benchmark::State& state) { decode(state, executableLike()); }

// Many small blocks, as the chunk records of an entry hold: tree building dominates.
void BM_DecodeSmallBlocks(benchmark::State& state) {
  std::vector<std::uint8_t> data = textLike();
  data.resize(static_cast<std::size_t>(state.range(0)));
  decode(state, data);
}

void encode(benchmark::State& state, const std::vector<std::uint8_t>& data) {
  std::size_t blockSize = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> block = quill::encodeBlock(data);
    blockSize = block.size();
    benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
  state.counters["ratio"] = static_cast<double>(blockSize) / static_cast<double>(data.size());
}

void BM_EncodeTextLike(benchmark::State& state) { encode(state, textLike()); }
void BM_EncodeExecutableLike(benchmark::State& state) { encode(state, executableLike()); }

// The change records of a chunk: tree building and the leaf table weigh most.
void BM_EncodeSmallBlocks(benchmark::State& state) {
  std::vector<std::uint8_t> data = textLike();
  data.resize(static_cast<std::size_t>(state.range(0)));
  encode(state, data);
}

}  // namespace

BENCHMARK(BM_EncodeTextLike);
BENCHMARK(BM_EncodeExecutableLike);
BENCHMARK(BM_EncodeSmallBlocks)->Arg(64)->Arg(1024);
BENCHMARK(BM_DecodeTextLike);
BENCHMARK(BM_DecodeExecutableLike);
BENCHMARK(BM_DecodeSmallBlocks)->Arg(64)->Arg(1024);
