/*
 * Tests loading a patch file into memory and reading its fixed part: the version and changelog
 * texts, the table of entry offsets, the README record, and the header check that decides whether
 * a file on disk is a patch at all. PatchFileBuilder writes a valid patch, and tests make each
 * fault by overwriting one field with putU32le at the layout's offsets. Damage is reported by
 * throwing PatchDamagedError, whose detail the tests search for a phrase, while a missing file
 * gives an empty optional.
 */
#include "patch/patch_data.h"

#include <gtest/gtest.h>

#include "patch/patch_error.h"
#include "patch/patch_header.h"
#include "patch/patch_layout.h"
#include "platform/byte_order.h"
#include "platform/file.h"
#include "support/patch_file_builder.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

using test::PatchFileBuilder;
using test::TempDir;

// The test expects an empty optional here, so a missing file must not throw.
TEST(LoadPatchData, AMissingFileGivesNothing) {
  TempDir dir;
  EXPECT_FALSE(loadPatchData(dir.file("missing.qpf")).has_value());
}

// An empty file still loads; judging its contents is left to the accessors, which throw on it, as
// the length-0 case below shows.
TEST(LoadPatchData, AnEmptyFileLoadsWithLengthZero) {
  TempDir dir;
  test::writeFileBytes(dir.file("empty.qpf"), {});
  const auto patch = loadPatchData(dir.file("empty.qpf"));
  ASSERT_TRUE(patch.has_value());
  EXPECT_EQ(patch->size(), 0u);
}

TEST(LoadPatchData, LoadsTheWholeFile) {
  TempDir dir;
  const auto bytes = PatchFileBuilder().build();
  test::writeFileBytes(dir.file("p.qpf"), bytes);
  const auto patch = loadPatchData(dir.file("p.qpf"));
  ASSERT_TRUE(patch.has_value());
  // std::equal over both ranges also fails when the lengths differ.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), patch->bytes().begin(), patch->bytes().end()));
}

TEST(PatchData, HeaderTextsAndOffsets) {
  const PatchData patch(PatchFileBuilder()
                            .version(u"1.02beé")  // 7 code units: the zero sits in bytes 18..19
                            .changelog(u"Fixed names.\nNew menus.")
                            .entry(5, {0})
                            .build());
  // The UTF-16 field comes back as UTF-8, so é must survive the conversion.
  EXPECT_EQ(versionText(patch), "1.02beé");
  EXPECT_EQ(changelogText(patch), "Fixed names.\nNew menus.");
  // Entries the builder never set all point at one record, so the first and last slots give the
  // same offset.
  EXPECT_EQ(entryOffset(patch, 0), entryOffset(patch, 1144));  // shared NoChange record
  // Entry 5's record starts with the byte passed to entry(), here 0.
  EXPECT_EQ(patch.bytes()[entryOffset(patch, 5)], 0);
  EXPECT_LT(readmeOffset(patch), patch.size());
}

TEST(PatchData, ATextWithoutItsZeroEndsAtTheFieldEnd) {
  // Only the fixed part, with odd bytes left 0: each UTF-16 unit of the version field is 'v' and
  // none is zero, so the text runs to the field's end, eight units; the changelog stops after 'c'
  // at the zero that follows.
  std::vector<std::uint8_t> bytes(kPatchFixedPartSize, 0);
  for (std::size_t i = kVersionTextOffset; i < kChangelogTextOffset; i += 2) bytes[i] = 'v';
  bytes[kChangelogTextOffset] = 'c';
  const PatchData patch(std::move(bytes));
  EXPECT_EQ(versionText(patch), "vvvvvvvv");
  EXPECT_EQ(changelogText(patch), "c");
}

TEST(PatchData, ReadmeRecordGivesTheStatedSizeAndTheBlockAfterEightBytes) {
  const PatchData patch(PatchFileBuilder().readme(123456, {1, 2, 3}).build());
  const ReadmeRecord record = readmeRecord(patch);
  EXPECT_EQ(record.readmeSize, 123456u);
  // The record begins with 8 bytes that include readmeSize, and the block follows them.
  EXPECT_EQ(record.blockOffset, readmeOffset(patch) + 8);
  EXPECT_EQ(patch.bytes()[record.blockOffset], 1);
}

TEST(PatchData, AccessorsOfAShortPatchReportDamageInsteadOfReadingPastIt) {
  struct Case {
    std::size_t length;
    bool version, changelog, lastEntry, readme;  // which reads fit
  };
  const auto full = PatchFileBuilder().build();
  // The thresholds trace the layout: 20 bytes reach the version field's end, 20500 the
  // changelog's, 25080 the end of entry slot 1144, and the README offset needs all 25084, so 25083
  // still fails it.
  for (const Case c : {Case{0, false, false, false, false}, Case{19, false, false, false, false},
                       Case{20, true, false, false, false}, Case{20500, true, true, false, false},
                       Case{25079, true, true, false, false}, Case{25080, true, true, true, false},
                       Case{25083, true, true, true, false}}) {
    SCOPED_TRACE(c.length);
    const PatchData patch(std::vector<std::uint8_t>(full.begin(), full.begin() + c.length));
    // Only PatchDamagedError becomes false; any other exception escapes and fails the test.
    auto fits = [](auto&& read) {
      try {
        read();
        return true;
      } catch (const PatchDamagedError&) {
        return false;
      }
    };
    EXPECT_EQ(fits([&] { versionText(patch); }), c.version);
    EXPECT_EQ(fits([&] { changelogText(patch); }), c.changelog);
    EXPECT_EQ(fits([&] { entryOffset(patch, 1144); }), c.lastEntry);
    EXPECT_EQ(fits([&] { readmeOffset(patch); }), c.readme);
  }
  // kEntryCount is one past the last slot, so even a full patch refuses it.
  EXPECT_THROW(entryOffset(PatchData(full), kEntryCount), PatchDamagedError);

  // A README offset that points at the last three bytes: its record cannot be read.
  auto bytes = full;
  // Three bytes remain, fewer than the record's eight; the error's offset names where the record
  // starts.
  putU32le(&bytes[kReadmeOffsetOffset], static_cast<std::uint32_t>(bytes.size() - 3));
  try {
    readmeRecord(PatchData(bytes));
    FAIL() << "read past the end";
  } catch (const PatchDamagedError& error) {
    EXPECT_EQ(error.offset(), bytes.size() - 3);
  }
}

TEST(PatchHeader, InfoTextHasTheFiveLines) {
  TempDir dir;
  PatchFileBuilder().version(u"1.0").changelog(u"Everything translated.").writeTo(dir.file("p.qpf"));
  const auto header = readPatchHeader(dir.file("p.qpf"));
  ASSERT_TRUE(header.has_value());
  // The lines are a title, the version, an empty line, the "Changelog:" label and the changelog
  // itself.
  EXPECT_EQ(patchInfoText(*header),
            "Tarnveil translation\nVersion 1.0\n\nChangelog:\nEverything translated.");
}

// Only the fixed part and the records' first bytes are read: what is not a patch is refused by
// them, whatever the rest of the file holds.
TEST(PatchHeader, WhatIsNotAPatchIsRefusedAndAMissingFileGivesNothing) {
  TempDir dir;
  const auto valid = PatchFileBuilder().build();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string detail;
  };
  std::vector<Case> cases = {
      {"short", {0, 0, 0, 0, '2', 0, '.', 0}, "the file is shorter than its fixed part of 25084 bytes"},
      {"empty", {}, "the file is shorter than its fixed part of 25084 bytes"},
      // A disc image's first sectors are its system area: zeros where the offsets would be.
      {"zeros, as an image's system area", std::vector<std::uint8_t>(64 * 1024, 0),
       "entry 0 starts inside the fixed part, at byte 0"},
  };
  // An offset equal to the file size points one byte past the end, which is refused for entry 0.
  auto pastTheEnd = valid;
  putU32le(&pastTheEnd[kEntryOffsetsOffset], static_cast<std::uint32_t>(valid.size()));
  cases.push_back({"the executable's entry past the end", pastTheEnd, "entry 0 starts past the end of the file"});
  // The record's first byte is its type, and 9 is not one the check accepts for entry 0.
  auto unknownType = PatchFileBuilder().entry(0, {9}).build();
  cases.push_back({"an unknown type for the executable", unknownType, "has the unknown type 9"});
  auto readmeInside = valid;
  // Byte 100 lies inside the 25084-byte fixed part.
  putU32le(&readmeInside[kReadmeOffsetOffset], 100);
  cases.push_back({"the README inside the fixed part", readmeInside, "the README record starts inside the fixed part"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFileBytes(dir.file("x.qpf"), c.bytes);
    try {
      readPatchHeader(dir.file("x.qpf"));
      ADD_FAILURE() << "taken for a patch";
    } catch (const PatchDamagedError& error) {
      EXPECT_NE(error.detail().find(c.detail), std::string::npos) << error.detail();
    }
  }
  // Unlike a damaged file, a missing one gives no error.
  EXPECT_FALSE(readPatchHeader(dir.file("missing.qpf")).has_value());
}

// Which game files' entries a run reads depends on the image: an entry no run may read can hold
// anything, so the texts are shown whatever the other entries hold.
TEST(PatchHeader, EntriesOtherThanTheExecutablesAreNotJudged) {
  TempDir dir;
  // Entry 3 gets type 9, entry 7 points at byte 0 and entry 150 far past the end: each fails the
  // checks applied to entry 0, yet the header is still read.
  auto bytes = PatchFileBuilder().entry(3, {9}).build();
  putU32le(&bytes[kEntryOffsetsOffset + 4 * 7], 0);
  putU32le(&bytes[kEntryOffsetsOffset + 4 * 150], 0xFFFFFFFF);
  test::writeFileBytes(dir.file("p.qpf"), bytes);
  const auto header = readPatchHeader(dir.file("p.qpf"));
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(patchInfoText(*header), "Tarnveil translation\nVersion 1.0\n\nChangelog:\nFirst release.");
}

// A version text that fills its whole field without its zero ends at the field's end.
TEST(PatchHeader, AVersionWithoutItsZeroEndsAtItsField) {
  TempDir dir;
  auto bytes = PatchFileBuilder().changelog(u"log").build();
  // Eight units '0' to '7' fill all 16 bytes of the field, leaving no zero.
  for (std::size_t i = 0; i < 8; ++i) {
    bytes[kVersionTextOffset + 2 * i] = static_cast<std::uint8_t>('0' + i);
    bytes[kVersionTextOffset + 2 * i + 1] = 0;
  }
  test::writeFileBytes(dir.file("p.qpf"), bytes);
  const auto header = readPatchHeader(dir.file("p.qpf"));
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(patchInfoText(*header), "Tarnveil translation\nVersion 01234567\n\nChangelog:\nlog");
}

// A file above the largest patch is refused by its size alone.
TEST(PatchHeader, AFileAboveTheCapIsRefusedWithoutBeingRead) {
  TempDir dir;
  {
    platform::File file(dir.file("image.bin"), platform::OpenMode::CreateWrite);
    // setLength gives a file one byte over the cap without writing its contents, and the block
    // closes it before readPatchHeader opens it.
    file.setLength(kMaxPatchFileSize + 1);
  }
  try {
    readPatchHeader(dir.file("image.bin"));
    FAIL() << "taken for a patch";
  } catch (const PatchDamagedError& error) {
    // The whole detail is compared, so both numbers must appear exactly as written.
    EXPECT_EQ(error.detail(), "the file is 2147483648 bytes long, above the limit of 2147483647 bytes for a patch file");
  }
}

}  // namespace
}  // namespace quill
