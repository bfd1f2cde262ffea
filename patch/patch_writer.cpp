/*
 * Builds a patch file's bytes in one growing vector. A zero-filled fixed part holds the two
 * UTF-16LE texts and the entry offset table. One shared NoChange byte follows, then each changed
 * entry's bytes in order, then the README record. Each offset is written back into the fixed part
 * as soon as its piece is appended. The README block's length is patched into its record only
 * after compression, when it is known. Every failure is thrown as std::length_error, so no partial
 * file is ever returned.
 */
#include "patch/patch_writer.h"

#include <stdexcept>
#include <string>

#include "patch/huffman_decoder.h"
#include "patch/huffman_encoder.h"
#include "patch/patch_entry.h"
#include "platform/byte_order.h"

namespace quill {
namespace {

// The four bytes after the README size; this writer fills them with the compressed block's length,
// though readers skip them.
constexpr std::size_t kReadmeUnreadOffsetInRecord = 4;

void putText(std::vector<std::uint8_t>& out, std::size_t offset, std::size_t maxUnits,
             const std::u16string& text, const char* name) {
  // Keeping at most maxUnits leaves at least one zero unit in the zero-filled field. For the
  // 16-byte version field, 7 units fill bytes 0..13 and bytes 14..15 stay zero.
  if (text.size() > maxUnits) {
    throw std::length_error(std::string("the ") + name + " holds " + std::to_string(text.size()) +
                            " UTF-16 code units; the patch file has room for " + std::to_string(maxUnits));
  }
  // A reader stops at the first zero unit, so an embedded zero would cut the text short.
  if (text.find(u'\0') != std::u16string::npos) {
    throw std::length_error(std::string("the ") + name + " holds a zero character, which would end it early");
  }
  // The field is zero-filled, so the text is followed by its zero character.
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Low byte first, as the field is UTF-16LE.
    out[offset + 2 * i] = static_cast<std::uint8_t>(text[i]);
    out[offset + 2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
  }
}

void appendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // Grows by four bytes, then writes them in place, least significant byte first.
  out.resize(out.size() + 4);
  putU32le(&out[out.size() - 4], value);
}

void requireOffset(std::size_t offset) {
  // Checked before an offset is cast to 32 bits and stored, so an offset past the format's limit
  // is refused rather than truncated.
  if (offset > kMaxPatchFileSize) {
    throw std::length_error("the patch file would be larger than the " + std::to_string(kMaxPatchFileSize) +
                            " bytes a patch file may have");
  }
}

}  // namespace

std::vector<std::uint8_t> layOutPatchFile(const PatchFileParts& parts) {
  std::vector<std::uint8_t> out(kPatchFixedPartSize, 0);
  putText(out, kVersionTextOffset, kMaxVersionTextUnits, parts.version, "version text");
  putText(out, kChangelogTextOffset, kMaxChangelogTextUnits, parts.changelog, "changelog");

  // The NoChange byte lands right after the fixed part, at 25084. Every unchanged entry's table
  // slot points there.
  const auto noChangeOffset = static_cast<std::uint32_t>(out.size());
  out.push_back(static_cast<std::uint8_t>(EntryType::NoChange));
  for (std::size_t k = 0; k < kEntryCount; ++k) {
    const std::vector<std::uint8_t>& entry = parts.entries[k];
    std::size_t offset = noChangeOffset;
    // An empty entry and the one-byte entry {NoChange} both get offset 25084. A longer entry is
    // copied as given, even if its first byte is NoChange.
    if (!(entry.empty() || (entry.size() == 1 && entry[0] == static_cast<std::uint8_t>(EntryType::NoChange)))) {
      offset = out.size();
      // This checks where the entry starts; where it ends is checked by the next entry's check or
      // by the README record's check.
      requireOffset(offset);
      out.insert(out.end(), entry.begin(), entry.end());
    }
    putU32le(&out[kEntryOffsetsOffset + 4 * k], static_cast<std::uint32_t>(offset));
  }

  const std::size_t readmeRecord = out.size();
  requireOffset(readmeRecord);
  // The README size is stored as a u32 in the record, so a larger size could not be written.
  if (parts.readme.size() > UINT32_MAX) throw std::length_error("the README is larger than 4 GiB");
  putU32le(&out[kReadmeOffsetOffset], static_cast<std::uint32_t>(readmeRecord));
  appendU32(out, static_cast<std::uint32_t>(parts.readme.size()));
  // A placeholder kept at zero until the compressed block exists.
  appendU32(out, 0);  // the block's length, which the reader does not need; set below
  try {
    appendEncodedBlock(out, parts.readme);
  } catch (const std::length_error&) {
    throw std::length_error("the README is " + std::to_string(parts.readme.size()) +
                            " bytes long; a patch file holds at most " + std::to_string(kMaxUnpackedLength));
  }
  // The block length counts only the bytes after the 8-byte record header. A record starting at
  // 30000 with the vector ending at 31000 stores 992.
  putU32le(&out[readmeRecord + kReadmeUnreadOffsetInRecord],
           static_cast<std::uint32_t>(out.size() - readmeRecord - kReadmeBlockOffsetInRecord));
  // The checks above cover only start offsets, so this check is what covers the README block's own
  // bytes.
  requireOffset(out.size());
  return out;
}

}  // namespace quill
