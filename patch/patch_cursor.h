#pragma once
// Bounds-checked reads from the patch data: a read that would leave the buffer is a
// PatchDamagedError naming what was read and where, never undefined behaviour.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "patch/patch_error.h"
#include "platform/byte_order.h"

namespace quill {

class PatchCursor {
 public:
  explicit PatchCursor(std::span<const std::uint8_t> data, std::size_t offset = 0)
      : data_(data), offset_(offset) {}

  std::size_t offset() const { return offset_; }
  void seek(std::size_t offset) { offset_ = offset; }
  std::size_t remaining() const { return offset_ < data_.size() ? data_.size() - offset_ : 0; }

  // The next count bytes, checked to lie inside the data; the cursor moves past them.
  std::span<const std::uint8_t> take(std::size_t count, std::string_view what) {
    require(count, what);
    auto bytes = data_.subspan(offset_, count);
    offset_ += count;
    return bytes;
  }
  void skip(std::size_t count, std::string_view what) { take(count, what); }

  std::uint8_t u8(std::string_view what) { return take(1, what)[0]; }
  std::uint32_t u32(std::string_view what) { return getU32le(take(4, what).first<4>()); }
  std::int32_t i32(std::string_view what) { return getI32le(take(4, what).first<4>()); }

 private:
  void require(std::size_t count, std::string_view what) const {
    if (offset_ > data_.size() || count > data_.size() - offset_) {
      throw PatchDamagedError(std::string(what) + " runs past the end of the patch data", offset_);
    }
  }

  std::span<const std::uint8_t> data_;
  std::size_t offset_;
};

}  // namespace quill
