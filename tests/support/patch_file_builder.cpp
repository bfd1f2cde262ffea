/*
 * Assembles a patch file in memory. A zero-filled fixed part holds the UTF-16LE version and
 * changelog texts and the entry offset table. After it come one shared one-byte NoChange record,
 * each distinct set entry once, and the README record either before or after them. The setters
 * only store values; build lays them out, and writeTo writes its result.
 */
#include "support/patch_file_builder.h"

#include "patch/patch_layout.h"
#include "platform/byte_order.h"
#include "support/entry_builder.h"
#include "support/huffman_encoder.h"
#include "support/temp_dir.h"

#include <string_view>

namespace quill::test {
namespace {

void putText(std::vector<std::uint8_t>& out, std::size_t offset, std::size_t fieldSize,
             const std::u16string& text) {
  // Low byte first. Only units that fit whole are written; e.g. a 6-byte field takes 3 units, and
  // the rest keeps the fixed part's zeros.
  for (std::size_t i = 0; i < text.size() && 2 * i + 1 < fieldSize; ++i) {
    out[offset + 2 * i] = static_cast<std::uint8_t>(text[i]);
    out[offset + 2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
  }
}

void append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

PatchFileBuilder::PatchFileBuilder() {
  // The default README text is compressed by the program's encoder, with its length as the stated
  // size.
  const std::string_view readme = "%PDF-1.4 Quillmere test README";
  readmeSize_ = static_cast<std::uint32_t>(readme.size());
  readmeBlock_ = encodeBlock(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(readme.data()), readme.size()));
}

PatchFileBuilder& PatchFileBuilder::version(const std::u16string& text) {
  version_ = text;
  return *this;
}

PatchFileBuilder& PatchFileBuilder::changelog(const std::u16string& text) {
  changelog_ = text;
  return *this;
}

PatchFileBuilder& PatchFileBuilder::entry(std::size_t index, std::vector<std::uint8_t> bytes) {
  entries_[index] = std::move(bytes);
  return *this;
}

PatchFileBuilder& PatchFileBuilder::readme(std::uint32_t statedSize, std::vector<std::uint8_t> block) {
  readmeSize_ = statedSize;
  readmeBlock_ = std::move(block);
  return *this;
}

PatchFileBuilder& PatchFileBuilder::readmeFirst(bool first) {
  readmeFirst_ = first;
  return *this;
}

std::vector<std::uint8_t> PatchFileBuilder::build() const {
  std::vector<std::uint8_t> out(kPatchFixedPartSize, 0);
  putText(out, kVersionTextOffset, kVersionTextSize, version_);
  putText(out, kChangelogTextOffset, kChangelogTextSize, changelog_);

  auto appendReadme = [&] {
    // The offset is taken when the record is appended, so it stays right whether the README comes
    // first or last.
    putU32le(&out[kReadmeOffsetOffset], static_cast<std::uint32_t>(out.size()));
    // The record's first four bytes state the README size; the block follows at
    // kReadmeBlockOffsetInRecord.
    std::vector<std::uint8_t> record(kReadmeBlockOffsetInRecord, 0);
    putU32le(record.data(), readmeSize_);
    append(out, record);
    append(out, readmeBlock_);
  };
  if (readmeFirst_) appendReadme();

  // One shared NoChange record for every entry that is not set.
  const auto noChangeOffset = static_cast<std::uint32_t>(out.size());
  // A single type byte of 0 is the NoChange record that every unset index points at.
  out.push_back(0);
  std::map<std::vector<std::uint8_t>, std::uint32_t> written;
  for (std::size_t k = 0; k < kEntryCount; ++k) {
    std::uint32_t offset = noChangeOffset;
    if (auto found = entries_.find(k); found != entries_.end()) {
      // Bytes seen before reuse their first offset; new bytes are appended at the current end.
      auto [place, inserted] = written.try_emplace(found->second, static_cast<std::uint32_t>(out.size()));
      if (inserted) append(out, found->second);
      offset = place->second;
    }
    putU32le(&out[kEntryOffsetsOffset + 4 * k], offset);
  }
  if (!readmeFirst_) appendReadme();
  return out;
}

void PatchFileBuilder::writeTo(const std::filesystem::path& path) const {
  writeFileBytes(path, build());
}

}  // namespace quill::test
