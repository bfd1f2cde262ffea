/*
 * Writes patch files with layOutPatchFile and reads them back through the patch readers: version
 * and changelog text, entry offsets, and the README record and its Huffman block. Checks that the
 * version and changelog fields refuse text that does not fit with its terminating zero. Checks
 * that utf8ToUtf16 converts well-formed UTF-8, including a character outside the basic plane, and
 * throws on malformed input.
 */
#include "patch/patch_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patch/huffman_decoder.h"
#include "patch/patch_data.h"
#include "patch/patch_entry.h"
#include "patch/utf16_text.h"
#include "platform/byte_order.h"

namespace quill {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

PatchFileParts someParts(const Bytes& readme) {
  PatchFileParts parts;
  parts.version = u"1.2b";
  parts.changelog = utf8ToUtf16("Dialogue revised.\nNames: Æsir, 城, 🗡.");
  parts.readme = readme;
  return parts;
}

TEST(LayOutPatchFile, WritesWhatTheReaderReads) {
  const Bytes readme = bytesOf("%PDF-1.4 the translators' notes");
  PatchFileParts parts = someParts(readme);
  parts.entries[0] = {1, 3, 0, 0, 0, 0, 0, 0, 0};  // stands for any entry's bytes
  parts.entries[700] = {2, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  const PatchData patch(layOutPatchFile(parts));

  EXPECT_EQ(versionText(patch), "1.2b");
  EXPECT_EQ(changelogText(patch), "Dialogue revised.\nNames: Æsir, 城, 🗡.");
  const auto bytes = patch.bytes();
  // Each set entry's bytes must appear unchanged at the offset the table gives for its index.
  EXPECT_TRUE(std::equal(parts.entries[0].begin(), parts.entries[0].end(), bytes.begin() + entryOffset(patch, 0)));
  EXPECT_TRUE(std::equal(parts.entries[700].begin(), parts.entries[700].end(), bytes.begin() + entryOffset(patch, 700)));
  // Every other entry is NoChange, and they share one byte.
  EXPECT_EQ(bytes[entryOffset(patch, 1)], static_cast<std::uint8_t>(EntryType::NoChange));
  // Entries 1 and 1144 were never set, so equal offsets show that unset entries point at one
  // shared byte.
  EXPECT_EQ(entryOffset(patch, 1), entryOffset(patch, 1144));

  const ReadmeRecord record = readmeRecord(patch);
  // readmeSize is the unpacked length; the block at blockOffset decodes back to the same bytes.
  EXPECT_EQ(record.readmeSize, readme.size());
  EXPECT_EQ(decodeBlock(bytes, record.blockOffset), readme);
  // The README record is the last thing in the file: its unread word states its block's length.
  EXPECT_EQ(getU32le(&bytes[readmeOffset(patch) + 4]), bytes.size() - record.blockOffset);
}

TEST(LayOutPatchFile, TextsFillTheirFieldsUpToOneZeroCharacter) {
  struct Case {
    std::string name;
    std::u16string version;
    std::u16string changelog;
    bool fits;
  };
  // The version row with an embedded zero passes length 3, because constructing from the literal
  // alone would stop at the zero and give "1". The seven-versus-eight rows show the version field
  // holds seven units plus its zero.
  for (const Case& c : {
           Case{"seven-character version", u"1.0.0-b", u"", true},
           Case{"eight-character version", u"1.0.0-rc", u"", false},
           Case{"longest changelog", u"1", std::u16string(kMaxChangelogTextUnits, u'x'), true},
           Case{"changelog one too long", u"1", std::u16string(kMaxChangelogTextUnits + 1, u'x'), false},
           Case{"zero character in the version", std::u16string(u"1\0" "2", 3), u"", false},
       }) {
    SCOPED_TRACE(c.name);
    PatchFileParts parts;
    parts.version = c.version;
    parts.changelog = c.changelog;
    if (!c.fits) {
      // Text that does not fit is refused as a whole rather than cut, and nothing is read back for
      // that row.
      EXPECT_THROW(layOutPatchFile(parts), std::length_error);
      continue;
    }
    const PatchData patch(layOutPatchFile(parts));
    // The readers return UTF-8, so converting back compares the units that were written.
    EXPECT_EQ(utf8ToUtf16(versionText(patch)), c.version);
    EXPECT_EQ(utf8ToUtf16(changelogText(patch)), c.changelog);
  }
}

TEST(Utf8ToUtf16, ConvertsWellFormedTextAndRefusesTheRest) {
  EXPECT_EQ(utf8ToUtf16("Version 2"), u"Version 2");
  EXPECT_EQ(utf8ToUtf16("é城"), u"é城");
  EXPECT_EQ(utf8ToUtf16("\xF0\x9F\x97\xA1"), u"\U0001F5E1");  // a surrogate pair
  // Refused inputs: a lone continuation byte, a truncated sequence, overlong forms, an encoded
  // surrogate, a code point above U+10FFFF, lead byte F5, and a lead byte followed by a
  // non-continuation byte.
  for (const std::string bad : {"\x80", "a\xC3", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                "\xF5\x80\x80\x80", "\xC3(" }) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(utf8ToUtf16(bad), std::invalid_argument);
  }
}

}  // namespace
}  // namespace quill
