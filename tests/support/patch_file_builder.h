#pragma once
// Writes patch files (*.qpf) for tests: header texts, entries as raw bytes, and the README record.
// Entries that are not set are NoChange; entries given the same bytes share one record.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quill::test {

class PatchFileBuilder {
 public:
  PatchFileBuilder();  // with a short README
  // A patch that changes one thing, the executable's bytes from 0x800 on, for a run that must
  // complete: a patch that changes nothing is refused as damaged. Built with the release fixtures
  // (quillmere_test_support, one_change_patch.cpp): it needs the disc's layout.
  static PatchFileBuilder withOneChange();

  PatchFileBuilder& version(const std::u16string& text);
  PatchFileBuilder& changelog(const std::u16string& text);
  // The raw bytes of entry k (type byte first).
  PatchFileBuilder& entry(std::size_t index, std::vector<std::uint8_t> bytes);
  // The README record: the size its directory record states, and the compressed block's bytes.
  PatchFileBuilder& readme(std::uint32_t statedSize, std::vector<std::uint8_t> block);
  // Puts the README record before the entries instead of after them.
  PatchFileBuilder& readmeFirst(bool first = true);

  std::vector<std::uint8_t> build() const;
  void writeTo(const std::filesystem::path& path) const;

 private:
  std::u16string version_ = u"1.0";
  std::u16string changelog_ = u"First release.";
  std::map<std::size_t, std::vector<std::uint8_t>> entries_;
  std::uint32_t readmeSize_;
  std::vector<std::uint8_t> readmeBlock_;
  bool readmeFirst_ = false;
};

}  // namespace quill::test
