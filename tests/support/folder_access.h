#pragma once
// Fixture folders as a run's private folder is (the user's alone) or as a folder others may
// enter, on every system: mode bits on POSIX, an access list on Windows.

#include <filesystem>

namespace quill::test {

// Only the user may enter, read or change the folder.
void makeFolderPrivate(const std::filesystem::path& folder);
// Everyone may enter and read the folder.
void openFolderToOthers(const std::filesystem::path& folder);

}  // namespace quill::test
