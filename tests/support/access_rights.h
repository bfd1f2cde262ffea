#pragma once
// Windows only: a file's owner and access list as text (SDDL), to compare two files' rights, and
// to give a fixture rights of its own.

#include <filesystem>
#include <string>

namespace quill::test {

// "O:<owner>D:<access list>" of the file; the test fails (throws) when they cannot be read.
std::string accessRightsText(const std::filesystem::path& path);
// Gives the file the access list that `dacl` spells in SDDL ("D:P(A;;FA;;;WD)"); the current
// user's SID is written in place of every "%USER%".
void setAccessList(const std::filesystem::path& path, std::string dacl);

}  // namespace quill::test
