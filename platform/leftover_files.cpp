#include "platform/leftover_files.h"

#include <system_error>

#include "platform/file.h"
#include "platform/path_text.h"

namespace quill::platform {

std::string passedOverLine(const std::filesystem::path& name, const std::string& reason) {
  return "Passed over '" + pathText(name) + "', named like a leftover of an interrupted run: " + reason + ".";
}

LeftoverSweep removeUnlockedLeftovers(const std::filesystem::path& folder, const std::string& prefix) {
  LeftoverSweep sweep;
  std::vector<std::filesystem::path> candidates;
  try {
    candidates = filesStartingWith(folder, prefix);
  } catch (const FileError&) {
    // A folder that cannot be listed now (held by a run that may delete it, on Windows) shows no
    // leftover to remove: the next run looks again.
    return sweep;
  }
  for (const auto& candidate : candidates) {
    auto file = File::tryOpen(candidate, OpenMode::ReadOnly);
    if (!file || !file->isRegularFile()) continue;  // not a file a run made
    if (!file->isOwnedByUser()) {
      sweep.passedOver.push_back(passedOverLine(candidate, "it belongs to another user"));
      continue;
    }
    if (!file->tryLockExclusive()) continue;  // being written by a run
    try {
      removeFile(candidate);
      sweep.removed.push_back(candidate);
    } catch (const FileError& error) {
      if (error.code() != std::errc::operation_not_permitted && error.code() != std::errc::permission_denied) throw;
      sweep.passedOver.push_back(passedOverLine(candidate, error.reason()));
    }
  }
  return sweep;
}

}  // namespace quill::platform
