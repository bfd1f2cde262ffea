#pragma once
// What both programs settle before they open anything.

namespace quill::platform {

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed, so that no file the program
// opens later (the image above all) can take their numbers and receive its console output.
void ensureStandardDescriptors();

// A reader that goes away (a closed pipe) makes writes fail instead of ending the process.
void ignoreBrokenPipes();

}  // namespace quill::platform
