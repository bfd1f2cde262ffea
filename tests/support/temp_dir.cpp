/*
 * Implements TempDir and small file helpers for tests: the folder is created privately under the
 * system temporary folder with a fixed prefix, and is removed with all its contents when the
 * TempDir goes.
 */
#include "support/temp_dir.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/folders.h"

namespace quill::test {

TempDir::TempDir()
    : path_(platform::createPrivateDirectory(platform::temporaryFolder(), "quill-test-")) {}

TempDir::~TempDir() {
  // Owner permissions are added back first, so a test that took them away does not stop removal.
  // Errors are swallowed, since a destructor must not throw.
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void writeFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // Truncates any existing file; the stream state is checked once, after the write.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write test file " + path.string());
}

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read test file " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void copyFileOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::remove(to);
  std::filesystem::copy_file(from, to);
}

}  // namespace quill::test
