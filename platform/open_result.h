#pragma once
// What an attempt to open gave: the opened thing, or the FileError that says why it could not be
// opened, from that same attempt. Read like std::optional, with error() for the failure.

#include <utility>
#include <variant>

#include "platform/file_error.h"

namespace quill::platform {

template <typename T>
class OpenResult {
 public:
  OpenResult(T value) : result_(std::in_place_index<0>, std::move(value)) {}
  OpenResult(FileError error) : result_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return result_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() {
    if (!has_value()) throw error();
    return std::get<0>(result_);
  }
  const T& value() const {
    if (!has_value()) throw error();
    return std::get<0>(result_);
  }
  T& operator*() { return std::get<0>(result_); }
  const T& operator*() const { return std::get<0>(result_); }
  T* operator->() { return &std::get<0>(result_); }
  const T* operator->() const { return &std::get<0>(result_); }

  // Only when it could not be opened.
  const FileError& error() const { return std::get<1>(result_); }

 private:
  std::variant<T, FileError> result_;
};

}  // namespace quill::platform
