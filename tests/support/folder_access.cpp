/*
 * Sets a folder's access for each platform: an SDDL access list with the current user's SID on
 * Windows, or mode bits that replace the old ones on POSIX.
 */
#include "support/folder_access.h"

#ifdef _WIN32
#include "support/access_rights.h"
#endif

namespace quill::test {

namespace fs = std::filesystem;

void makeFolderPrivate(const fs::path& folder) {
#ifdef _WIN32
  // "P" blocks inherited entries; OICI passes the full-access entry on to files and folders
  // inside.
  setAccessList(folder, "D:P(A;OICI;FA;;;%USER%)");
#else
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
#endif
}

void openFolderToOthers(const fs::path& folder) {
#ifdef _WIN32
  // Adds a read-only entry for WD, the Everyone group, beside the user's full access.
  setAccessList(folder, "D:P(A;OICI;FA;;;%USER%)(A;OICI;FR;;;WD)");
#else
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace);
#endif
}

}  // namespace quill::test
