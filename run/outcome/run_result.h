#pragma once
// How a run ended, as a value: what kind of ending, whether the image was written, and the
// details that the message names. One function turns it into the text the user sees, in the
// words of run/run_words.h.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/file_error.h"
#include "run/outcome/run_outcome.h"
#include "run/outcome/run_words.h"  // the texts of a run, which front ends show outside a run too

namespace quill::platform {
class FileError;
}

namespace quill {

enum class RunResultKind {
  Completed,
  ReleaseCheckFailed,  // the image is not the release the patch was made for (failedCheck says which)
  CannotOpenImage,
  CannotOpenPatch,
  PatchDamaged,        // the patch does not hold what its layout promises (detail, patchOffset)
  FileError,           // a file operation failed (operation, path, reason)
  FilesDoNotFit,       // the patched game files need more room than the disc gives them (detail)
  BadFileTable,        // the game's file table holds what no release holds (detail)
  ImageInUse,          // another run holds the image
  NoRoomForCopy,       // the image's filesystem has no room for a working copy (detail)
  Refused,             // the files cannot be patched as given (detail says why)
  PatchedUnconfirmed,  // the image was replaced by its patched copy, but closing or syncing it failed (detail)
  Cancelled,
  InternalError,       // a fault of the program itself, or no memory (detail)
};

struct RunResult {
  RunResultKind kind = RunResultKind::Completed;
  bool imageWritten = false;
  std::optional<RunOutcome> failedCheck{};  // ReleaseCheckFailed only: the check that failed
  std::string operation{};
  std::filesystem::path path{};
  std::string reason{};
  std::string detail{};
  std::optional<std::uint64_t> patchOffset{};
  // What the user may have done wrong, said after the message: the image was patched already, or
  // the two files were given the wrong way round.
  bool looksPatched = false;
  // When the image's own bytes show it partly patched or damaged, the sentence that says so
  // ("This image is partly patched or damaged: ..."); empty otherwise.
  std::string partlyPatched{};
  // FileError: the failure's cause as the system gave it (errno on POSIX, the Win32 code on Windows).
  std::error_code error{};
  bool looksSwapped = false;
  // A completed replace run that kept the original: where it is, and its own cue sheet when the
  // image was given through one.
  std::filesystem::path keptImage{};
  std::filesystem::path keptSheet{};
  // An in-place run that stopped after its first write: the folder whose prepared data the next
  // run finishes it from (its journal stays).
  std::filesystem::path preparedData{};
  // A completed run that finished an interrupted in-place run: the text that says which.
  std::string finishedRun{};

  bool completed() const { return kind == RunResultKind::Completed; }
  // A FileError because a filesystem was full or the user's quota used up, as its error says.
  bool outOfRoom() const { return kind == RunResultKind::FileError && platform::isOutOfRoom(error); }
};

// The run's final message: its text, and its caption (none: the application's title).
struct RunMessage {
  std::string text;
  std::optional<std::string> caption;
};

RunMessage runMessage(const RunResult& result);

// The ending of a run that a failed file operation stopped: its operation, path, reason and cause.
RunResult fileErrorResult(const platform::FileError& error);

}  // namespace quill
