#pragma once

#include <stdexcept>
#include <string>

namespace quill {

// A run cannot go on for a reason of its own (the game's file table holds what no release
// holds, the patched files do not fit): its text is shown to the user as it stands.
class RunError : public std::runtime_error {
 public:
  explicit RunError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace quill
