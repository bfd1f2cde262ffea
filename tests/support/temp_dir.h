#pragma once
// A private temporary folder for one test, removed with everything in it when the test ends.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace quill::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void writeFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path);
// Copies `from` over `to`, whether or not `to` exists. MinGW's copy_file refuses to overwrite
// ("File exists") even when asked to, so the old file is removed first.
void copyFileOver(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace quill::test
