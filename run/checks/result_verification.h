#pragma once
// Everything a run writes is read back and judged, by both runs, beside the writing (see
// WorkBesideWriting) and before the run calls the image patched: every written sector whole (sync,
// its own address, subheader, EDC and parity), and the game's file table as it was planned. The reads come from the system's page cache as a rule, not
// from the medium: this checks what the run wrote (its encoding and its places), not what the
// disk keeps.

#include <cstdint>
#include <functional>
#include <vector>

#include "image/image_file.h"
#include "platform/cancel_token.h"
#include "run/disc/game_file_table.h"
#include "run/outcome/run_error.h"

namespace quill {

// What was written did not read back as it was written. Whether the image is unchanged depends
// on where the run wrote: its message leaves that to the run.
class ReadBackError : public RunError {
 public:
  explicit ReadBackError(const std::string& what)
      : RunError(RunResultKind::InternalError, "The patched image did not read back as it was written: " + what) {}
};

// Reads back the sectors of `written` (whole sectors) and judges each one; `afterBatch` is called
// with the number of sectors of each batch once it is judged. Throws RunError (InternalError)
// naming the first sector that is not whole; the image's own errors pass through.
void checkWrittenSectors(ImageFile& image, const std::vector<ImageFile::ByteRange>& written,
                         const platform::CancelToken& cancel, const std::function<void(std::uint64_t)>& afterBatch);

// Throws RunError (InternalError) when the game's file table read back differs from `table`, or
// is one that the checks would not accept.
void verifyWrittenFileTable(ImageFile& image, const GameFileTable& table);

}  // namespace quill
