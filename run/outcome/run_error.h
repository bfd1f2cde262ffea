#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "platform/cancel_token.h"
#include "run/outcome/run_result.h"

namespace quill {

// A run cannot go on for a reason of its own (the game's file table holds what no release holds,
// the patched files do not fit): the kind of ending, and the detail its message gives.
class RunError : public std::runtime_error {
 public:
  RunError(RunResultKind kind, const std::string& detail) : std::runtime_error(detail), kind_(kind) {}
  RunResultKind kind() const { return kind_; }

 private:
  RunResultKind kind_;
};

// The detail of a run that an exception no other handler expected has stopped: "The run stopped
// unexpectedly.", then a line with the exception's type and what it said (none: "unknown exception").
std::string unexpectedStopDetail(const std::exception* error);

// Where a run may stop when it has been asked to: between files and between pieces of long copies.
inline void stopIfCancelled(const platform::CancelToken& cancel) {
  if (cancel.requested()) throw RunError(RunResultKind::Cancelled, "");
}

}  // namespace quill
