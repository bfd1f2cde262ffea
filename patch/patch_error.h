#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quill {

// The patch file does not hold what its layout promises: what is wrong, and at which byte offset.
class PatchDamagedError : public std::runtime_error {
 public:
  PatchDamagedError(const std::string& detail, std::uint64_t offset)
      : std::runtime_error("The patch file is damaged: " + detail + " (at byte " +
                           std::to_string(offset) + ")."),
        detail_(detail),
        offset_(offset) {}

  const std::string& detail() const { return detail_; }
  std::uint64_t offset() const { return offset_; }

 private:
  std::string detail_;
  std::uint64_t offset_;
};

// The entry would make its file (or, while a chunked entry is applied, its chunks) larger than the
// limit its caller gave: the room the disc has for the file. Checked before anything is unpacked.
class NewSizeAboveLimit : public PatchDamagedError {
 public:
  NewSizeAboveLimit(const std::string& detail, std::uint64_t offset, std::uint64_t size)
      : PatchDamagedError(detail, offset), size_(size) {}
  std::uint64_t size() const { return size_; }

 private:
  std::uint64_t size_;
};

// Unpacking stopped because the run was asked to stop (through its cancel token): not a fault of
// the patch.
class DecodeCancelled : public std::runtime_error {
 public:
  DecodeCancelled() : std::runtime_error("Cancelled while unpacking the patch.") {}
};

}  // namespace quill
