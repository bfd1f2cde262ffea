// Sector encoding against a plain copy of the same 2352-byte sectors, the sector checksum against
// one table step per byte, and the buffer writer against raw sector writes into a file.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "image/image_file.h"
#include "image/sector_check.h"
#include "image/sector_checksum.h"
#include "image/sector_encoder.h"
#include "image/sector_writer.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

using bench::kRunBytes;
using bench::randomBytes;
using bench::userData;
constexpr std::size_t kRunSectors = kRunBytes / kUserDataSize;  // 32768 sectors
constexpr std::size_t kChecksumBytes = 2'000'000;

// The reference: the same number of 2352-byte sectors copied from memory to memory.
void BM_CopySectors(benchmark::State& state) {
  const std::vector<std::uint8_t> source = randomBytes(kRunSectors * kRawSectorSize);
  std::vector<std::uint8_t> destination(kRunSectors * kRawSectorSize);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kRunSectors; ++i)
      std::memcpy(destination.data() + i * kRawSectorSize, source.data() + i * kRawSectorSize, kRawSectorSize);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRunSectors * kRawSectorSize));
}
BENCHMARK(BM_CopySectors)->Unit(benchmark::kMillisecond);

// Reading back: 32768 encoded sectors judged by sync, address, EDC and the parity syndromes, as
// the replace run checks what it wrote and `verify` checks a whole image.
void BM_CheckSectors(benchmark::State& state) {
  std::vector<std::uint8_t> sectors(kRunSectors * kRawSectorSize);
  for (std::size_t i = 0; i < kRunSectors; ++i) {
    encodeSector(std::span<std::uint8_t, kRawSectorSize>(sectors.data() + i * kRawSectorSize, kRawSectorSize),
                 std::span<const std::uint8_t>(userData()).subspan(i * kUserDataSize).first<kUserDataSize>(),
                 static_cast<std::uint32_t>(i), kSubmodeData);
  }
  for (auto _ : state) {
    std::size_t whole = 0;
    for (std::size_t i = 0; i < kRunSectors; ++i) {
      whole += checkSector(std::span<const std::uint8_t, kRawSectorSize>(sectors.data() + i * kRawSectorSize, kRawSectorSize),
                           static_cast<std::uint32_t>(i))
                   .whole();
    }
    if (whole != kRunSectors) state.SkipWithError("a sector did not check whole");
    benchmark::DoNotOptimize(whole);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRunSectors * kRawSectorSize));
}
BENCHMARK(BM_CheckSectors)->Unit(benchmark::kMillisecond);

// 64 MiB of random user data encoded into 32768 sectors, through one path.
void BM_EncodeSectors(benchmark::State& state) {
  const auto path = static_cast<EncoderPath>(state.range(0));
  if (!encoderPathSupported(path)) {
    state.SkipWithError(("this CPU lacks the instructions of the " + std::string(encoderPathName(path)) + " path").c_str());
    return;
  }
  state.SetLabel(std::string(encoderPathName(path)));
  const std::vector<std::uint8_t>& data = userData();
  std::vector<std::uint8_t> destination(kRunSectors * kRawSectorSize);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kRunSectors; ++i)
      encodeSectorWith(path, std::span<std::uint8_t, kRawSectorSize>(destination.data() + i * kRawSectorSize, kRawSectorSize),
                       std::span<const std::uint8_t, kUserDataSize>(data.data() + i * kUserDataSize, kUserDataSize),
                       static_cast<std::uint32_t>(i), kSubmodeData);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRunSectors * kRawSectorSize));
}
BENCHMARK(BM_EncodeSectors)
    ->ArgName("path")
    ->DenseRange(static_cast<int>(EncoderPath::Reference), static_cast<int>(EncoderPath::Ssse3))
    ->Unit(benchmark::kMillisecond);

// The same encoding into one sector buffer that stays in cache, as the writers use it: the
// encoder's own cost, without the stores of 77 MB of output.
void BM_EncodeSectorsIntoOneBuffer(benchmark::State& state) {
  const auto path = static_cast<EncoderPath>(state.range(0));
  if (!encoderPathSupported(path)) {
    state.SkipWithError(("this CPU lacks the instructions of the " + std::string(encoderPathName(path)) + " path").c_str());
    return;
  }
  state.SetLabel(std::string(encoderPathName(path)));
  const std::vector<std::uint8_t>& data = userData();
  SectorBytes sector;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kRunSectors; ++i) {
      encodeSectorWith(path, sector,
                       std::span<const std::uint8_t, kUserDataSize>(data.data() + i * kUserDataSize, kUserDataSize),
                       static_cast<std::uint32_t>(i), kSubmodeData);
      benchmark::DoNotOptimize(sector.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRunSectors * kRawSectorSize));
}
BENCHMARK(BM_EncodeSectorsIntoOneBuffer)
    ->ArgName("path")
    ->DenseRange(static_cast<int>(EncoderPath::Portable), static_cast<int>(EncoderPath::Ssse3))
    ->Unit(benchmark::kMillisecond);

void BM_SectorChecksum(benchmark::State& state) {
  const auto path = static_cast<ChecksumPath>(state.range(0));
  if (!checksumPathSupported(path)) {
    state.SkipWithError(("this CPU lacks the instructions of the " + std::string(checksumPathName(path)) + " path").c_str());
    return;
  }
  state.SetLabel(std::string(checksumPathName(path)));
  const std::vector<std::uint8_t> data = randomBytes(kChecksumBytes);
  for (auto _ : state) benchmark::DoNotOptimize(sectorChecksumUpdateWith(path, 0, data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChecksumBytes));
}
BENCHMARK(BM_SectorChecksum)
    ->ArgName("path")
    ->DenseRange(static_cast<int>(ChecksumPath::Bytewise), static_cast<int>(ChecksumPath::Vpclmul))
    ->Unit(benchmark::kMicrosecond);

// An image file of one run's size in the temporary folder, written over and over.
class ImageInTempFolder {
 public:
  ImageInTempFolder() : path_(folder_.file("image.bin")) {
    test::writeFileBytes(path_, std::vector<std::uint8_t>(kRunSectors * kRawSectorSize));
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  test::TempDir folder_;
  std::filesystem::path path_;
};

// The reference for the writer: the same number of raw sectors written without encoding.
void BM_WriteRawSectors(benchmark::State& state) {
  ImageInTempFolder folder;
  ImageFile image(folder.path());
  const std::vector<std::uint8_t> sectors = randomBytes(kRunSectors * kRawSectorSize);
  for (auto _ : state) {
    image.seekToSector(0);
    for (std::size_t i = 0; i < kRunSectors; ++i)
      image.write(std::span(sectors).subspan(i * kRawSectorSize, kRawSectorSize));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRunSectors * kRawSectorSize));
}
BENCHMARK(BM_WriteRawSectors)->Unit(benchmark::kMillisecond);

// writeBufferAsSectors of 64 MiB, with the path encodeSector takes (argument -1) or one named.
void BM_WriteBufferAsSectors(benchmark::State& state) {
  const auto path = state.range(0) < 0 ? fastestEncoderPath() : static_cast<EncoderPath>(state.range(0));
  if (!encoderPathSupported(path)) {
    state.SkipWithError(("this CPU lacks the instructions of the " + std::string(encoderPathName(path)) + " path").c_str());
    return;
  }
  const SectorEncoder encoder(path);
  state.SetLabel(std::string(encoderPathName(path)));
  ImageInTempFolder folder;
  ImageFile image(folder.path());
  const std::vector<std::uint8_t>& data = userData();
  for (auto _ : state) writeBufferAsSectors(image, 0, data, encoder);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRunSectors * kRawSectorSize));
}
BENCHMARK(BM_WriteBufferAsSectors)
    ->ArgName("path")
    ->Arg(-1)
    ->DenseRange(static_cast<int>(EncoderPath::Portable), static_cast<int>(EncoderPath::Ssse3))
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quill
