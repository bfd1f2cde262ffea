/*
 * Writes a synthetic image into the folder, then a patch file beside it that rewrites a few of the
 * image's entries and adds a README stored compressed with its unpacked size; the returned paths
 * give tests a whole release to run.
 */
#include "support/sample_release.h"

#include <string_view>

#include "support/entry_builder.h"
#include "support/huffman_encoder.h"
#include "support/patch_file_builder.h"

namespace quill::test {
namespace {

// Copies the characters only, with no terminating zero.
std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

SampleRelease writeSampleRelease(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  SampleRelease release;
  release.image = writeSyntheticImage(folder / "image.bin");
  release.patchPath = folder / "patch.qpf";

  const auto readme = bytesOf(
      "%PDF-1.4\n% Tarnveil translation: read me first.\n"
      "% This is the demo README that the patch adds to the disc.\n%%EOF\n");
  const auto sizes = SyntheticImageOptions::smallGameFileSizes();
  // Entry n+1 is built on game file n's size: the second grows by 3000 bytes, the third keeps its
  // size, and entry 301 becomes 100 bytes.
  PatchFileBuilder()
      .version(u"1.0")
      .changelog(u"Demo patch: the menus, the first town and the opening scene.")
      .entry(0, wholeFileEntry(1'816'576, {{0x800, bytesOf("Tarnveil (English)")}}))
      .entry(1 + 1, wholeFileEntry(sizes[1] + 3000, {{0, bytesOf("MENU: New game / Continue")}}))
      .entry(2 + 1, wholeFileEntry(sizes[2], {{16, bytesOf("Welcome to Tarnveil.")}}))
      .entry(300 + 1, wholeFileEntry(100, {{0, bytesOf("A shorter scene.")}}))
      .readme(static_cast<std::uint32_t>(readme.size()), encodeBlock(readme))
      .writeTo(release.patchPath);
  return release;
}

}  // namespace quill::test
