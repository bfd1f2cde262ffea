#pragma once
// The command line of the tools that write fixtures into a folder (make-demo-files,
// make-full-release): one FOLDER, or --help. Anything else that starts with '-' is an unknown
// option rather than a folder's name; "--" lets a folder's name start with '-'.

#include <filesystem>
#include <optional>

namespace quill::test {

struct FolderArgument {
  std::optional<std::filesystem::path> folder;  // set when the tool should go on
  int exitStatus = 0;                           // otherwise: 0 after --help, 2 for a usage error
};

// Prints the usage line (to standard output for --help, to standard error for a usage error).
FolderArgument parseFolderArgument(int argc, const char* const* argv, const char* description);

}  // namespace quill::test
