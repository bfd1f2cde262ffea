#include <cerrno>
#include <system_error>

#include "platform/fault_injection.h"
#include "platform/file.h"
#include "platform/file_error.h"
#include "platform/folders.h"

namespace quill::platform {

std::filesystem::path createStateFolder() {
  const std::filesystem::path folder = stateFolder();
  if (auto fault = injectedFault(FileOperation::CreateDirectory, folder)) {
    throw FileError("create the folder", folder, *fault);
  }
  // Each missing part made in turn: the parents are the user's own folders (~/.local/state). What
  // exists is looked at before anything is made, since some filesystems answer a folder that exists
  // with "permission denied" rather than "exists".
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (!partial.has_relative_path()) continue;  // the root, which is never made
    const PathKind kind = pathKind(partial);     // through links: ~/.local may be one
    if (kind == PathKind::Folder) continue;
    if (kind != PathKind::Missing) throw FileError("create the folder", partial, ENOTDIR);
    const std::error_code error = tryCreateDirectory(partial);
    // Another process may have made it meanwhile.
    if (error && !(error == std::errc::file_exists && pathKind(partial) == PathKind::Folder)) {
      throw FileError("create the folder", partial, error);
    }
  }
  return folder;
}

}  // namespace quill::platform
