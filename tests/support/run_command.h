#pragma once
// Runs a shell command for tests that drive real programs (ours, or tools that read our output).

#include <filesystem>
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

// A path quoted for the shell, as UTF-8 on every system.
std::string quoted(const std::filesystem::path& path);

// Runs `program` with `arguments` (already quoted), its standard error joined to its output.
CommandResult runProgram(const std::string& program, const std::string& arguments);

#ifdef PATCHER_CLI_PATH
// The command-line program under test, where the test target names it.
inline CommandResult runCli(const std::string& arguments) { return runProgram(PATCHER_CLI_PATH, arguments); }
#endif

}  // namespace quill::test
