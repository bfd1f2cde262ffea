#pragma once
// Single-file rips of mixed-mode discs keep their audio tracks in the data track's file, right
// after it. The run writes README.PDF from sector 278075 and its moved game files up to there,
// growing the image where it ends sooner: right for a data-only image, ruin for a track that
// follows. Before the first write, this judges whether any write would reach such a track.

#include <cstdint>
#include <optional>

#include "image/cue_sheet.h"
#include "image/image_file.h"
#include "run/checks/preflight.h"

namespace quill {

// One past the last sector the run may write: the README's last sector; the moved game files
// end before the README's first.
std::uint64_t runWriteEnd(const CheckedRelease& release);

// One past the last sector that the root directory's records and the game's file table use.
std::uint64_t gameDataEnd(const CheckedRelease& release);

// Refuses (RunError, Refused) a run that would write into another track. Through a sheet: another
// track of the data track's file (the same file, whatever name the sheet gives it), or of a file
// the system cannot tell from it, that begins before runWriteEnd. A bare image: a sector between
// gameDataEnd and runWriteEnd that is neither all zeros nor a data sector carrying its own
// address. Reads only.
void refuseWritingIntoLaterTracks(ImageFile& image, const CheckedRelease& release, const std::optional<CueDisc>& cue);

}  // namespace quill
