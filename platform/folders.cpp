// What folders do the same way on every system, through the standard library's calls; the
// system's own calls are in posix/ and win32/.
#include "platform/folders.h"

#include <system_error>

#include "platform/fault_injection.h"
#include "platform/file_error.h"

namespace quill::platform {

void createFolders(const std::filesystem::path& path) {
  // A configured fault is thrown as the same FileError that a real failure would give, before the
  // real call.
  if (auto fault = injectedFault(FileOperation::CreateDirectory, path)) throw FileError("create the folder", path, *fault);
  std::error_code error;
  // Gives no error when the path already exists as a folder.
  std::filesystem::create_directories(path, error);
  if (error) throw FileError("create the folder", path, error);
}

bool folderIsEmpty(const std::filesystem::path& path) {
  if (auto fault = injectedFault(FileOperation::Inspect, path)) throw FileError("list", path, *fault);
  std::error_code error;
  const std::filesystem::directory_iterator entries(path, error);
  if (error) throw FileError("list", path, error);
  // A default-constructed iterator is the end, so equality means the listing found no entry.
  return entries == std::filesystem::directory_iterator();
}

std::vector<std::filesystem::path> folderEntries(const std::filesystem::path& path) {
  if (auto fault = injectedFault(FileOperation::Inspect, path)) throw FileError("list", path, *fault);
  std::vector<std::filesystem::path> entries;
  std::error_code error;
  // increment(error) is used instead of ++ so that a failure partway through sets error and ends
  // the loop rather than throwing filesystem_error; the entries gathered so far are dropped by the
  // throw below.
  for (std::filesystem::directory_iterator entry(path, error), end; !error && entry != end; entry.increment(error)) {
    entries.push_back(entry->path());
  }
  if (error) throw FileError("list", path, error);
  return entries;
}

}  // namespace quill::platform
