// The replace run's per-batch pipeline without a disk: 64 MiB of user data encoded and written a
// batch at a time into a file on tmpfs (/dev/shm, or the temporary folder where there is none),
// and every written sector read back and judged. Once on one thread, the check after the writing
// as it was, and once with the check on its own thread beside the writing, as the run does it.
// A regression of the encoder, the writer or the check shows here without a full-size image; the
// encoder's paths side by side show which of them pay for themselves in the whole pipeline.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "image/image_file.h"
#include "image/sector_encoder.h"
#include "image/sector_writer.h"
#include "platform/cancel_token.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "run/checks/result_verification.h"
#include "run/outcome/run_view.h"
#include "run/patching/work_beside_writing.h"

namespace quill {
namespace {

using bench::kRunBytes;
using bench::randomBytes;
using bench::userData;

std::filesystem::path memoryFolder() {
  std::error_code error;
  return std::filesystem::is_directory("/dev/shm", error) ? std::filesystem::path("/dev/shm") : platform::temporaryFolder();
}

// A new file in memory, removed at the end of the benchmark. Written once before it is measured:
// the first write into tmpfs also allocates its pages.
class ImageInMemory {
 public:
  ImageInMemory() : image_(platform::File::createUnique(memoryFolder(), "quill-pipeline-")), path_(image_.path()) {
    writeBufferAsSectors(image_, 0, userData());
  }
  ~ImageInMemory() {
    image_.close();
    platform::removeFile(path_);
  }
  ImageInMemory(const ImageInMemory&) = delete;
  ImageInMemory& operator=(const ImageInMemory&) = delete;
  ImageFile& image() { return image_; }

 private:
  ImageFile image_;
  std::filesystem::path path_;
};

class SilentView : public RunView {
 public:
  void setStatusText(const std::string&) override {}
  void resetProgress() override {}
  void setProgressRange(int) override {}
  void stepProgress() override {}
  bool askYesNo(const std::string&) override { return false; }
};

void countBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sectorsForBytes(kRunBytes) * kRawSectorSize));
}

void BM_PipelineCheckAfterWriting(benchmark::State& state) {
  ImageInMemory memory;
  ImageFile& image = memory.image();
  const platform::CancelToken cancel;
  const std::vector<ImageFile::ByteRange> written{{0, sectorsForBytes(kRunBytes) * kRawSectorSize}};
  for (auto _ : state) {
    writeBufferAsSectors(image, 0, userData());
    checkWrittenSectors(image, written, cancel, {});
  }
  countBytes(state);
}
BENCHMARK(BM_PipelineCheckAfterWriting)->Unit(benchmark::kMillisecond)->UseRealTime();

// With the encoder the run takes (argument -1) or one path named.
void BM_PipelineCheckBesideWriting(benchmark::State& state) {
  const auto path = state.range(0) < 0 ? fastestEncoderPath() : static_cast<EncoderPath>(state.range(0));
  if (!encoderPathSupported(path)) {
    state.SkipWithError(("this CPU lacks the instructions of the " + std::string(encoderPathName(path)) + " path").c_str());
    return;
  }
  const SectorEncoder encoder(path);
  state.SetLabel(std::string(encoderPathName(path)));
  ImageInMemory memory;
  ImageFile& image = memory.image();
  const platform::CancelToken cancel;
  SilentView view;
  for (auto _ : state) {
    WorkBesideWriting checker(image, cancel);
    writeBufferAsSectors(image, 0, userData(), encoder);
    checker.finish(view);
  }
  countBytes(state);
}
BENCHMARK(BM_PipelineCheckBesideWriting)
    ->ArgName("path")
    ->Arg(-1)
    ->DenseRange(static_cast<int>(EncoderPath::Reference), static_cast<int>(EncoderPath::Ssse3))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace quill
