#pragma once
// What both programs settle before they open anything.

#include <string>
#include <vector>

namespace quill::platform {

// The program's arguments as UTF-8, whatever the system's own encoding of them (UTF-16 on
// Windows, where argv holds them in the local code page and loses what it cannot show).
std::vector<std::string> commandLineArguments(int argc, char** argv);

// True when the standard output is a terminal (a console on Windows).
bool standardOutputIsTerminal();

// The process's number, for names that must differ between processes.
unsigned long processId();

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed, so that no file the program
// opens later (the image above all) can take their numbers and receive its console output.
void ensureStandardDescriptors();

// A reader that goes away (a closed pipe) makes writes fail instead of ending the process.
void ignoreBrokenPipes();

}  // namespace quill::platform
