#pragma once
// Every test program keeps the in-place run's journals in a state folder of its own, made when it
// starts and removed when it ends. A journal is found by the image's identity (device and inode)
// and the sectors every copy of the release shares: in one folder shared by test programs running
// side by side, a journal a killed run left for an image since removed would be taken for the
// journal of a new image that was given the same inode.

#include <filesystem>

namespace quill::test {

class PrivateStateFolder {
 public:
  // Makes the folder and points the programs' state folder at it (XDG_STATE_HOME on POSIX,
  // LOCALAPPDATA on Windows), for this process and the programs it starts.
  PrivateStateFolder();
  ~PrivateStateFolder();
  PrivateStateFolder(const PrivateStateFolder&) = delete;
  PrivateStateFolder& operator=(const PrivateStateFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace quill::test
