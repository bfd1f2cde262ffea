/*
 * Checks how chunked file contents are split into a ChunkList and joined back, using layouts whose
 * places are worked out by hand. Each chunk starts with a tag byte and a little-endian size word
 * at bytes 4 to 7 that counts its 8-byte header. splitChunks reads chunks at aligned places until
 * it meets a 0 byte or the end. joinChunks lays the chunks out again with zeros in the gaps.
 * Malformed layouts must raise ChunkLayoutError with a message that names the fault.
 */
#include "patch/chunk_list.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/entry_builder.h"

namespace quill {
namespace {

// Neither filler is zero, so the tests can see both that the join writes zeros in the gaps and
// that the split skips the junk.
constexpr std::uint8_t kGap = 0xEE;
constexpr std::uint8_t kJunk = 0x77;

struct Placement {
  std::size_t position;
  std::int32_t size;
};

// Chunks at hand-computed places. The old contents hold kGap between them and, after the joined
// length, junk up to where the next chunk would start, a 0 byte there, and junk again.
struct LayoutCase {
  std::string name;
  std::size_t alignment;
  std::vector<Placement> chunks;
  // Where the join ends: the last chunk's end rounded up to the alignment, with no move to the
  // next sector, as the 2036 case shows.
  std::size_t joinedLength;
  // Where the split looks for a further chunk; the 0 byte placed here is what ends it.
  std::size_t nextStart;
};

// Chunk i gets tag 0x41 + i and fill 0x10 + i, so no tag is 0, which would end a split, and no two
// chunks in a case are alike.
std::vector<std::uint8_t> chunkFor(std::size_t index, const Placement& placement) {
  return test::makeChunk(static_cast<std::uint8_t>(0x41 + index), placement.size,
                         static_cast<std::uint8_t>(0x10 + index));
}

// Every byte not covered by a chunk, up to joinedLength, holds the gap byte.
std::vector<std::uint8_t> placeChunks(const LayoutCase& c, std::uint8_t gap) {
  std::vector<std::uint8_t> out(c.joinedLength, gap);
  for (std::size_t i = 0; i < c.chunks.size(); ++i) {
    const auto chunk = chunkFor(i, c.chunks[i]);
    std::copy(chunk.begin(), chunk.end(), out.begin() + static_cast<std::ptrdiff_t>(c.chunks[i].position));
  }
  return out;
}

std::vector<LayoutCase> layoutCases() {
  // With alignment 4, a place 2032 into a sector stays, but one at 2036 (12 bytes left) or 2040
  // moves to the next 2048 boundary; with alignment 2048, 100 and 5048 round up to 2048 and 6144.
  return {
      // 12 and 10 bytes put the third chunk at 24; it ends at 2036, so the fourth starts at 2048.
      {"worked example", 4, {{0, 12}, {12, 10}, {24, 2012}, {2048, 16}}, 2064, 2064},
      {"chunk ending 2032 into a sector: 16 bytes remain", 4, {{0, 2032}, {2032, 16}}, 2048, 2048},
      {"chunk ending 2034, aligned to 2036: moved", 4, {{0, 2034}, {2048, 8}}, 2056, 2056},
      {"the length after the last chunk is not moved", 4, {{0, 2036}}, 2036, 2048},
      {"moved in two sectors in a row", 4, {{0, 2040}, {2048, 2036}, {4096, 8}}, 4104, 4104},
      {"alignment 2048", 2048, {{0, 100}, {2048, 3000}, {6144, 8}}, 8192, 8192},
      {"odd sizes padded to 4", 4, {{0, 9}, {12, 13}, {28, 8}}, 36, 36},
  };
}

TEST(ChunkList, SplitAndJoinPlaceChunksAlike) {
  for (const LayoutCase& c : layoutCases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> old = placeChunks(c, kGap);
    // Junk up to nextStart, a 0 there, then 40 more junk bytes: the split must stop at the 0 and
    // never read either run of junk as a chunk.
    old.resize(c.nextStart, kJunk);
    old.push_back(0);
    old.resize(old.size() + 40, kJunk);

    ChunkList list;
    splitChunks(list, c.alignment, old);
    ASSERT_EQ(list.size(), c.chunks.size());
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      const auto chunk = list.chunk(i);
      EXPECT_EQ(std::vector<std::uint8_t>(chunk.begin(), chunk.end()), chunkFor(i, c.chunks[i]))
          << "chunk " << i;
    }
    EXPECT_EQ(joinedLength(list), c.joinedLength);
    // Gaps come out zero and everything after the last chunk is dropped.
    EXPECT_EQ(joinChunks(list), placeChunks(c, 0));
  }
}

TEST(ChunkList, SplitStopsAtAZeroByteOrTheEnd) {
  ChunkList list;
  // The first byte is 0, so no chunk starts, even though nine bytes follow.
  splitChunks(list, 4, std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(joinChunks(list).empty());

  splitChunks(list, 4, std::vector<std::uint8_t>{});
  EXPECT_TRUE(list.empty());

  // The contents end right after an unaligned chunk: the next place lies past the end.
  splitChunks(list, 4, test::makeChunk('A', 10, 1));
  EXPECT_EQ(list.size(), 1u);
  // The lone chunk is 10 bytes long, and 10 rounded up to 4 gives 12.
  EXPECT_EQ(joinedLength(list), 12u);
}

TEST(ChunkList, SplitEmptiesTheListFirst) {
  const auto old = test::layOutChunks(4, {test::makeChunk('A', 8, 1), test::makeChunk('B', 8, 2)});
  ChunkList list;
  splitChunks(list, 4, old);
  // Splitting again into a list that is not empty still gives two chunks, not four.
  splitChunks(list, 4, old);
  EXPECT_EQ(list.size(), 2u);
  freeChunks(list);
  EXPECT_TRUE(list.empty());
}

TEST(ChunkList, ReplaceKeepsTheFirstWordAndMovesLaterChunks) {
  auto first = test::makeChunk('A', 10, 1);
  first[1] = 0x5A;  // the whole first word stays, not only its first byte
  const auto old = test::layOutChunks(4, {first, test::makeChunk('B', 8, 2)});
  ChunkList list;
  splitChunks(list, 4, old);

  const std::vector<std::uint8_t> body = {9, 9, 9, 9, 9, 9};
  replaceChunk(list, 0, body);
  // The first word keeps 'A' and 0x5A, and the size word becomes 14, the 8-byte header plus the
  // 6-byte body.
  const std::vector<std::uint8_t> expectedFirst = {'A', 0x5A, 0, 0, 14, 0, 0, 0, 9, 9, 9, 9, 9, 9};
  const auto chunk = list.chunk(0);
  EXPECT_EQ(std::vector<std::uint8_t>(chunk.begin(), chunk.end()), expectedFirst);

  std::vector<std::uint8_t> expected = expectedFirst;
  expected.resize(16, 0);  // the second chunk moves from 12 to 16
  const auto second = test::makeChunk('B', 8, 2);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(joinChunks(list), expected);
}

// Random chunk sequences laid out by the test-side builder split into the same chunks, and the
// join lays them out again with zero gaps.
TEST(ChunkList, SplitThenJoinKeepsTheChunks) {
  // A fixed seed makes every round repeatable when it fails.
  std::mt19937 random(11);
  for (int round = 0; round < 200; ++round) {
    // Every fourth round uses sector alignment; odd rounds allow chunks of up to 3000 bytes, so
    // chunks cross sector boundaries.
    const std::size_t alignment = round % 4 == 0 ? 2048 : 4;
    std::vector<std::vector<std::uint8_t>> chunks(std::uniform_int_distribution<std::size_t>(0, 12)(random));
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      const auto size = std::uniform_int_distribution<std::int32_t>(8, round % 2 == 0 ? 40 : 3000)(random);
      // Tags run from 1 to 255, never 0, since a 0 byte would end the split early.
      chunks[i] = test::makeChunk(static_cast<std::uint8_t>(1 + random() % 255), size,
                                  static_cast<std::uint8_t>(random()));
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ChunkList list;
    splitChunks(list, alignment, test::layOutChunks(alignment, chunks));
    ASSERT_EQ(list.size(), chunks.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      const auto chunk = list.chunk(i);
      ASSERT_EQ(std::vector<std::uint8_t>(chunk.begin(), chunk.end()), chunks[i]);
    }
    EXPECT_EQ(joinChunks(list), test::layOutChunks(alignment, chunks, 0));
  }
}

struct BadLayoutCase {
  std::string name;
  std::vector<std::uint8_t> old;
  std::string detail;
};

TEST(ChunkList, ContentsThatAreNoChunkSequenceAreRefused) {
  // Builds a 16-byte chunk whose size word is overwritten with sizeWord, sign-extended with 0xFF
  // for negative values, then padded or cut to length.
  auto withSize = [](std::int32_t sizeWord, std::size_t length) {
    auto chunk = test::makeChunk('A', 16, 1);
    chunk.resize(length, 1);
    chunk[4] = static_cast<std::uint8_t>(sizeWord);
    chunk[5] = chunk[6] = chunk[7] = sizeWord < 0 ? 0xFF : 0;
    return chunk;
  };
  // A valid 8-byte chunk followed by 'B', 0, 0: the nonzero byte at 8 starts a second chunk, but
  // only 3 of its 8 header bytes are there.
  auto second = test::layOutChunks(4, {test::makeChunk('A', 8, 1)});
  second.insert(second.end(), {'B', 0, 0});
  const std::vector<BadLayoutCase> cases = {
      {"size word 0 would never advance", withSize(0, 16), "size word 0 is less than"},
      {"size word below the header", withSize(7, 16), "size word 7 is less than"},
      {"negative size word", withSize(-8, 16), "size word -8 is less than"},
      {"chunk runs past the contents", withSize(17, 16), "17 bytes run past the end of the 16 bytes"},
      {"header runs past the contents", second, "chunk 1 at byte 8: its header runs past"},
  };
  for (const BadLayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    ChunkList list;
    try {
      splitChunks(list, 4, c.old);
      ADD_FAILURE() << "no error";
    } catch (const ChunkLayoutError& error) {
      EXPECT_NE(std::string(error.what()).find(c.detail), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace quill
