#include "platform/process.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <io.h>
#include <memory>

#include "platform/win32/system_error.h"

namespace quill::platform {

// A Windows program starts with its three standard handles, or without a console at all; there is
// no descriptor number for a file to take. Nothing to settle.
void ensureStandardDescriptors() {}

// Windows has no SIGPIPE: a write to a closed pipe fails with an error.
void ignoreBrokenPipes() {}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  int count = 0;
  struct FreeArguments {
    void operator()(wchar_t** arguments) const { ::LocalFree(arguments); }
  };
  std::unique_ptr<wchar_t*[], FreeArguments> wide(::CommandLineToArgvW(::GetCommandLineW(), &count));
  if (!wide || count != argc) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(win32::utf8FromWide(wide[i]));
  return arguments;
}

bool standardOutputIsTerminal() { return ::_isatty(::_fileno(stdout)) != 0; }

unsigned long processId() { return ::GetCurrentProcessId(); }

}  // namespace quill::platform
