// PatchFileBuilder::withOneChange needs the disc's layout (the executable's size), so it is built
// with the release fixtures, above the run layer, and not with the rest of the patch builder.
#include "run/disc/disc_layout.h"
#include "support/entry_builder.h"
#include "support/patch_file_builder.h"

#include <string_view>

namespace quill::test {

PatchFileBuilder PatchFileBuilder::withOneChange() {
  const std::string_view title = "Tarnveil (test)";
  PatchFileBuilder builder;
  builder.entry(0, wholeFileEntry(static_cast<std::int32_t>(kExecutableSize),
                                  {{0x800, std::vector<std::uint8_t>(title.begin(), title.end())}}));
  return builder;
}

}  // namespace quill::test
