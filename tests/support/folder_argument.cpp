/*
 * Turns a fixture tool's command line into one folder path, or into an exit status after it prints
 * usage for --help or an error. Options are taken only before "--".
 */
#include "support/folder_argument.h"

#include <cstdio>
#include <string_view>
#include <vector>

namespace quill::test {

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitUsage = 2;

void printUsage(std::FILE* stream, const char* program, const char* description) {
  std::fprintf(stream, "Usage: %s FOLDER\n%s\n", program, description);
}

}  // namespace

FolderArgument parseFolderArgument(int argc, const char* const* argv, const char* description) {
  // argc may be 0, so a fallback name stands in for the program.
  const char* program = argc > 0 ? argv[0] : "tool";
  std::vector<std::string_view> operands;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (argument == "--help" || argument == "-h")) {
      printUsage(stdout, program, description);
      return {std::nullopt, kExitSuccess};
    } else if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
      std::fprintf(stderr, "%s: unknown option '%s'\n", program, argv[i]);
      printUsage(stderr, program, description);
      return {std::nullopt, kExitUsage};
    } else {
      operands.push_back(argument);
    }
  }
  // No folder, or two or more, is a usage error; "tool a b" exits 2.
  if (operands.size() != 1) {
    printUsage(stderr, program, description);
    return {std::nullopt, kExitUsage};
  }
  return {std::filesystem::path(operands.front()), kExitSuccess};
}

}  // namespace quill::test
