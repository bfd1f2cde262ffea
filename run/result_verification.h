#pragma once
// Before a working copy replaces the image, everything the run wrote into it is read back and
// judged: every written sector whole (sync, its own address, subheader, EDC and parity), and the
// game's file table as it was planned. The reads come after the data was synced, but as a rule
// from the system's page cache, not from the medium: this checks what the run wrote (its encoding
// and its places), not what the disk keeps.

#include <vector>

#include "image/image_file.h"
#include "platform/cancel_token.h"
#include "run/game_file_table.h"
#include "run/run_view.h"

namespace quill {

// What a failed read-back means for the image: said after the fault.
inline constexpr const char* kReplacedNotWhole = "The image is unchanged.";
inline constexpr const char* kInPlaceNotWhole = "The image is left partly patched.";

// Throws RunError (InternalError) naming the first sector that is not whole, or a file table that
// differs from `table`, followed by `consequence`.
void verifyWrittenSectors(ImageFile& copy, const std::vector<ImageFile::ByteRange>& written, const GameFileTable& table,
                          RunView& view, const platform::CancelToken& cancel, const char* consequence);

}  // namespace quill
