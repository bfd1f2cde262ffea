#include "patch/patch_header.h"

#include <algorithm>
#include <vector>

#include "patch/huffman_decoder.h"
#include "patch/patch_data.h"
#include "patch/patch_entry.h"
#include "patch/patch_error.h"
#include "patch/utf16_text.h"
#include "platform/byte_order.h"
#include "platform/file.h"

namespace quill {
namespace {

using FixedPart = std::array<std::uint8_t, kPatchFixedPartSize>;

// The most of a record the judgement reads: an entry's type and new size, or the README record's
// two words and its block's stated length.
constexpr std::size_t kRecordHeadSize = kReadmeBlockOffsetInRecord + kBlockLengthFieldSize;  // 12
static_assert(kRecordHeadSize >= kWholeFileUnreadOffset);

[[noreturn]] void notAPatch(const std::string& what, std::uint64_t offset) { throw PatchDamagedError(what, offset); }

// The first bytes of the record at `offset` (fewer at the end of the file), after checking that it
// starts after the fixed part and inside the file.
std::vector<std::uint8_t> recordHead(platform::File& file, std::uint64_t fileSize, std::uint32_t offset,
                                     const std::string& record, std::size_t offsetField) {
  if (offset < kPatchFixedPartSize) notAPatch(record + " starts inside the fixed part, at byte " + std::to_string(offset), offsetField);
  if (offset >= fileSize) notAPatch(record + " starts past the end of the file, at byte " + std::to_string(offset), offsetField);
  std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(kRecordHeadSize, fileSize - offset)));
  file.seek(offset);
  head.resize(file.read(head));
  return head;
}

void judgeEntry(platform::File& file, std::uint64_t fileSize, const FixedPart& fixed, std::size_t entry) {
  const std::size_t offsetField = kEntryOffsetsOffset + 4 * entry;
  const std::uint32_t offset = getU32le(&fixed[offsetField]);
  const std::string name = "entry " + std::to_string(entry);
  const std::vector<std::uint8_t> head = recordHead(file, fileSize, offset, name, offsetField);
  if (head.empty()) notAPatch(name + " ends early", offset);
  if (head[0] > static_cast<std::uint8_t>(EntryType::Chunked2048)) {
    notAPatch(name + " has the unknown type " + std::to_string(head[0]), offset);
  }
  if (head[0] == static_cast<std::uint8_t>(EntryType::WholeFile)) {
    if (head.size() < kWholeFileUnreadOffset) notAPatch(name + " ends inside its header", offset);
    const std::int32_t newSize = getI32le(&head[kWholeFileSizeOffset]);
    if (newSize < kUnchangedSize) notAPatch(name + " has the negative new size " + std::to_string(newSize), offset);
  }
}

void judgeReadme(platform::File& file, std::uint64_t fileSize, const FixedPart& fixed) {
  const std::uint32_t offset = getU32le(&fixed[kReadmeOffsetOffset]);
  const std::vector<std::uint8_t> head = recordHead(file, fileSize, offset, "the README record", kReadmeOffsetOffset);
  if (head.size() < kRecordHeadSize) notAPatch("the README record runs past the end of the file", offset);
  const std::int32_t length = getI32le(&head[kReadmeBlockOffsetInRecord]);
  if (length < 0) notAPatch("the README's block states the negative length " + std::to_string(length), offset);
}

}  // namespace

platform::OpenResult<PatchHeader> readPatchHeader(const std::filesystem::path& path) {
  auto file = platform::File::tryOpen(path, platform::OpenMode::ReadOnly);
  if (!file) return file.error();
  const std::uint64_t size = file->length();
  if (size < kPatchFixedPartSize) {
    notAPatch("the file is shorter than its fixed part of " + std::to_string(kPatchFixedPartSize) + " bytes", size);
  }
  if (size > kMaxPatchFileSize) {
    notAPatch("the file is " + std::to_string(size) + " bytes long, above the limit of " +
                  std::to_string(kMaxPatchFileSize) + " bytes for a patch file",
              kMaxPatchFileSize);
  }
  FixedPart fixed{};
  if (file->read(fixed) != fixed.size()) throw platform::FileError("read", path, "the file ended early");
  // Every run reads the executable's entry and the README; which other entries it reads depends on
  // the image (the files it moves whose sizes it patches), and those it never reads may hold
  // anything.
  judgeEntry(*file, size, fixed, 0);
  judgeReadme(*file, size, fixed);
  file->close();

  PatchHeader header{};
  std::copy_n(fixed.begin(), header.size(), header.begin());
  return header;
}

std::string patchInfoText(const PatchHeader& header) {
  const std::span<const std::uint8_t> bytes(header);
  return "Tarnveil translation\nVersion " +
         utf16leFieldToUtf8(bytes.subspan(kVersionTextOffset, kVersionTextSize)) +
         "\n\nChangelog:\n" +
         utf16leFieldToUtf8(bytes.subspan(kChangelogTextOffset, kChangelogTextSize));
}

}  // namespace quill
