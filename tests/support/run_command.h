#pragma once
// Runs a shell command for tests that drive real programs (ours, or tools that read our output).

#include <string>

namespace quill::test {

struct CommandResult {
  int exitCode;        // -1 when the command did not exit normally
  std::string output;  // standard output (and standard error, where the command redirects it)
};

CommandResult runCommand(const std::string& command);

// Quotes a path or word for the shell.
std::string shellQuoted(const std::string& text);

bool commandExists(const std::string& name);

}  // namespace quill::test
