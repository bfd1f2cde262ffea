#pragma once
// The user's temporary folder and directories in it.

#include <filesystem>
#include <string>

namespace quill::platform {

// The user's temporary folder: $TMPDIR when set and not empty, else /tmp. Ends with a separator.
std::filesystem::path temporaryFolder();

// Creates a directory; gives false when it cannot (an existing one included).
bool createDirectory(const std::filesystem::path& path);

// Creates the folder and every missing folder above it (nothing when it exists); throws FileError.
void createFolders(const std::filesystem::path& path);

// True when the folder has no entries; throws FileError when it cannot be listed.
bool folderIsEmpty(const std::filesystem::path& path);

// Removes an empty directory; gives false when it cannot.
bool removeDirectory(const std::filesystem::path& path);

// Creates a new, private (mode 0700) directory inside parent whose name starts with prefix and
// ends with a unique suffix, or throws FileError. Nobody else can have created or linked it.
std::filesystem::path createPrivateDirectory(const std::filesystem::path& parent,
                                             const std::string& prefix);

}  // namespace quill::platform
