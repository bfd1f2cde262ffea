/*
 * Moves a PrivateFolder's path, handle and identity so that only one object holds the open handle.
 * A moved-from folder keeps kNoHandle, and its destructor then has nothing to close.
 */
#include "platform/private_folder.h"

#include <utility>

#include "platform/folders.h"

namespace quill::platform {

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, kNoHandle)), identity_(other.identity_) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
  if (this != &other) {
    // The handle this object held goes before it takes the other's. The self-check keeps a folder
    // from closing its own handle.
    closeQuietly();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, kNoHandle);
    identity_ = other.identity_;
  }
  return *this;
}

PrivateFolder::~PrivateFolder() { closeQuietly(); }

std::filesystem::path createPrivateDirectory(const std::filesystem::path& parent, const std::string& prefix) {
  // Only the path is returned; the folder object and its handle go when this returns.
  const PrivateFolder folder = PrivateFolder::create(parent, prefix);
  return folder.path();
}

}  // namespace quill::platform
