#pragma once
// Files that a killed run left beside what it was writing (a working copy beside the image, a
// patch being written beside its target): hidden names with a known prefix, locked while a run
// writes them. A sweep removes those nobody holds; a name that belongs to another user, or that
// the user may not remove (another user's, in a folder that protects its entries), is passed over
// with a line, never a failure.

#include <filesystem>
#include <string>
#include <vector>

namespace quill::platform {

struct LeftoverSweep {
  std::vector<std::filesystem::path> removed;
  std::vector<std::string> passedOver;  // "Passed over 'NAME', named like a leftover ...: REASON."
};

// Removes the regular files in `folder` whose names start with `prefix`, that belong to the user
// and whose lock no run holds.
LeftoverSweep removeUnlockedLeftovers(const std::filesystem::path& folder, const std::string& prefix);

// The line for a name named like a leftover that was passed over, and why.
std::string passedOverLine(const std::filesystem::path& name, const std::string& reason);

}  // namespace quill::platform
