#pragma once
// The exit codes of patcher-cli.

#include "run/outcome/run_result.h"

namespace quill::cli {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 130;  // as a shell reports a command ended by Ctrl-C

// The exit code of `apply` for the way its run ended.
int exitCodeFor(RunResultKind kind);

}  // namespace quill::cli
