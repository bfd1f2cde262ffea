#include "support/full_release.h"

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "run/disc/disc_layout.h"
#include "support/entry_builder.h"
#include "support/huffman_encoder.h"
#include "support/patch_file_builder.h"
#include "support/synthetic_image.h"

namespace quill::test {
namespace {

constexpr std::uint32_t kStayingFilesSector = 180'000;

// Sizes like a disc's: the first group holds the large files (a few too large to patch), the second
// many small ones, and every group fits its region with room for the patch to grow files.
std::array<std::int32_t, kGameFileCount> fullSizes() {
  std::mt19937 random(1144);
  std::array<std::int32_t, kGameFileCount> sizes{};
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    if (i == 0 || (i >= 142 && i <= 160)) {
      sizes[i] = std::uniform_int_distribution<std::int32_t>(20'000, 300'000)(random);
    } else if (i <= 141) {
      sizes[i] = std::uniform_int_distribution<std::int32_t>(200'000, 2'900'000)(random);
    } else {
      sizes[i] = std::uniform_int_distribution<std::int32_t>(2'000, 240'000)(random);
    }
  }
  sizes[7] = sizes[77] = 6'000'000;  // copied unchanged: too large to hold in memory
  sizes[500] = 0;
  return sizes;
}

}  // namespace

std::size_t writeFullRelease(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  SyntheticImageOptions options;
  options.sizes = fullSizes();
  options.stayingFilesSector = kStayingFilesSector;
  writeSyntheticImage(folder / "image.bin", options);

  PatchFileBuilder patch;
  patch.entry(0, wholeFileEntry(1'816'576, {{0x1000, std::vector<std::uint8_t>(4096, 'E')}}));
  std::size_t changed = 0;
  for (std::size_t i = 1; i < kGameFileCount; ++i) {
    if (i % 3 != 0 || !isMovedGameFile(i) || !isPatchedGameFileSize(options.sizes[i])) continue;
    const std::int32_t newSize = options.sizes[i] + static_cast<std::int32_t>(i % 2 == 0 ? 1500 : 0);
    std::vector<ChangeRecord> records;
    for (std::uint32_t k = 0; k < 8; ++k) {
      const std::uint32_t offset = static_cast<std::uint32_t>(options.sizes[i]) / 8 * k;
      records.push_back({offset, std::vector<std::uint8_t>(200, static_cast<std::uint8_t>('a' + k))});
    }
    patch.entry(i + 1, wholeFileEntry(newSize, records));
    ++changed;
  }
  std::vector<std::uint8_t> readme(400'000);
  for (std::size_t i = 0; i < readme.size(); ++i) readme[i] = static_cast<std::uint8_t>("%PDF stream "[i % 12]);
  patch.readme(static_cast<std::uint32_t>(readme.size()), encodeBlock(readme));
  patch.writeTo(folder / "patch.qpf");
  return changed;
}

}  // namespace quill::test
