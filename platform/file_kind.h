#pragma once
// For the file layer only: what a path names when it is not a file an open accepts, and how a
// refusal says so.

#include <string>

namespace quill::platform {

enum class FileKind { Fifo, Socket, CharacterDevice, BlockDevice, Other };

// "is a FIFO, not a file": the reason of the FileError that refuses it.
std::string notAFileReason(FileKind kind);

}  // namespace quill::platform
