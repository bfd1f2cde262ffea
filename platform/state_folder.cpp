#include <cerrno>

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
  // Each missing part made in turn: the parents are the user's own folders (~/.local/state).
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (partial == partial.root_path() || pathExists(partial)) continue;
    if (!createDirectory(partial) && !pathExists(partial)) {
#ifdef _WIN32
      throw FileError("create the folder", partial, "the system refused to make it");
#else
      throw FileError("create the folder", partial, errno);
#endif
    }
  }
  return folder;
}

}  // namespace quill::platform
