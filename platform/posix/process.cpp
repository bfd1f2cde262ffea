/*
 * Prepares a POSIX process before it opens any file: closed standard descriptors are filled with
 * /dev/null and SIGPIPE is ignored. Small wrappers give the arguments, the terminal check and the
 * process id.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace quill::platform {

void ensureStandardDescriptors() {
  // Going upward matters: once the lower numbers are filled, the lowest free number is the current
  // one.
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) != -1) continue;
    // open gives the lowest free number: the closed one.
    const int opened = ::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    // An open that lands on the closed number is kept for good. Any other descriptor it gives is
    // closed.
    if (opened >= 0 && opened != descriptor) ::close(opened);
  }
}

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace quill::platform

namespace quill::platform {

std::vector<std::string> commandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

bool standardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

}  // namespace quill::platform
