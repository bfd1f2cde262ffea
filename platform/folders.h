#pragma once
// The user's temporary folder and directories in it.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace quill::platform {

// The user's temporary folder: $TMPDIR when set and not empty, else /tmp. Ends with a separator.
std::filesystem::path temporaryFolder();

// Creates a directory; gives why it cannot as the system said it (errno on POSIX, the Win32 code on
// Windows, both comparable with std::errc: file_exists for an existing one, read_only_file_system,
// permission_denied, ...), or no error when the directory was made.
[[nodiscard]] std::error_code tryCreateDirectory(const std::filesystem::path& path);

// Creates the folder and every missing folder above it (nothing when it exists); throws FileError.
void createFolders(const std::filesystem::path& path);

// True when the folder has no entries; throws FileError when it cannot be listed.
bool folderIsEmpty(const std::filesystem::path& path);

// The folder's entries, as paths inside it, in the order the system lists them; throws FileError
// when it cannot be listed.
std::vector<std::filesystem::path> folderEntries(const std::filesystem::path& path);

// Removes an empty directory; gives why it cannot as the system said it (directory_not_empty for
// one that still holds entries, no_such_file_or_directory for one that is gone, ...), or no error
// when it was removed.
[[nodiscard]] std::error_code tryRemoveDirectory(const std::filesystem::path& path);

// Creates a new, private (mode 0700) directory inside parent whose name starts with prefix and
// ends with a unique suffix, or throws FileError. Nobody else can have created or linked it.
std::filesystem::path createPrivateDirectory(const std::filesystem::path& parent,
                                             const std::string& prefix);

// The program's folder for what must outlive a run and be found by the next one (the journal of an
// in-place run): $XDG_STATE_HOME/quillmere/, or ~/.local/state/quillmere/ (on Windows,
// %LOCALAPPDATA%\Quillmere\). Only named here; createStateFolder makes it.
std::filesystem::path stateFolder();

// Makes the state folder, and its missing parents, private to the user; gives its path. Throws
// FileError when it cannot be made.
std::filesystem::path createStateFolder();

}  // namespace quill::platform
