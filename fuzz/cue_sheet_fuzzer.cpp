// The cue sheet parser on arbitrary text: a sheet it cannot use is a CueSheetError, anything else
// (a crash, a read outside the text, undefined behaviour, another exception) is a finding. A path
// it does give must name a file in the sheet's folder or an absolute one.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "image/cue_sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  const std::filesystem::path sheet = "/discs/game.cue";
  try {
    const std::filesystem::path image = quill::dataTrackFileOfCueSheet(text, sheet);
    if (image.empty() || !image.is_absolute()) {
      std::fprintf(stderr, "cue_sheet_fuzzer: a relative or empty image path\n");
      std::abort();
    }
  } catch (const quill::CueSheetError&) {
  }
  return 0;
}
