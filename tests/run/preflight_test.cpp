// A wrong image or a damaged patch must end the run before its first write.

#include "run/checks/preflight.h"

#include <gtest/gtest.h>

#include <atomic>

#include "patch/patch_error.h"
#include "platform/fault_injection.h"
#include "run/patching/patch_run.h"
#include "support/entry_builder.h"
#include "support/huffman_encoder.h"
#include "support/patch_file_builder.h"
#include "support/recording_run_view.h"
#include "support/scoped_tmpdir.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

using test::ChangeRecord;
using test::ChunkChange;

// Entry positions in the patch, also looked up with entryOffset to place the cuts in the
// truncation test.
constexpr std::size_t kWholeFileEntry = 11;  // game file 10
constexpr std::size_t kChunkedEntry = 501;   // game file 500

// Runs the patch on the image and counts the writes that reach the image file.
struct Observed {
  std::vector<std::string> messages;
  std::vector<std::string> calls;
  // Counts only writes whose path equals the image's path, so writes to the working folder or
  // other files never show here.
  int imageWrites;
};

Observed runCountingWrites(const std::filesystem::path& image, const std::filesystem::path& patch) {
  // Atomic so that a write made on a thread other than the test's own is still counted without a
  // data race.
  std::atomic<int> writes{0};
  // The hook stays installed until this function returns, so it covers the whole run; returning
  // nullopt lets every operation go ahead, so it only watches.
  platform::ScopedFaultHook hook([&](platform::FileOperation operation, const std::filesystem::path& path)
                                     -> std::optional<int> {
    if (operation == platform::FileOperation::Write && path == image) ++writes;
    return std::nullopt;
  });
  test::RecordingRunView view;
  test::runPatch(view, PatchJob{image, patch});
  // runPatch has returned by this point, so the count is final.
  return {view.messages, view.calls, writes.load()};
}

class Preflight : public ::testing::Test {
 protected:
  // One release image serves every test that expects it untouched; the release-check test writes
  // its own forged images instead.
  static void SetUpTestSuite() {
    shared = std::make_unique<Shared>();
    shared->image = test::writeSyntheticImage(shared->dir.file("image.bin"));
  }
  static void TearDownTestSuite() { shared.reset(); }

  struct Shared {
    test::TempDir dir;
    test::SyntheticImage image;
  };
  static std::unique_ptr<Shared> shared;

  // Per-test folder for patch files and forged images, separate from the shared image.
  test::TempDir dir;
  // Declared after dir, so it is built after dir and destroyed before it.
  test::ScopedTmpdir tmpdir{dir.file("tmp")};
};
std::unique_ptr<Preflight::Shared> Preflight::shared;

// Entry 0, a whole-file entry and a chunked entry; readmeFirst moves the README block, which
// changes where readmeOffset lands and which cuts fall inside it.
test::PatchFileBuilder patchWithEntries(bool readmeFirst) {
  test::PatchFileBuilder patch;
  patch.entry(0, test::wholeFileEntry(1816576, {{0, {1, 2, 3}}}))
      .entry(kWholeFileEntry, test::wholeFileEntry(100, {{0, {4, 5, 6}}}))
      .entry(kChunkedEntry, test::chunkedEntry(4, {ChunkChange::changed(16, {{8, {7}}})}))
      .readmeFirst(readmeFirst);
  return patch;
}

TEST_F(Preflight, ADamagedReadmeBlockEndsTheRunBeforeAnyWrite) {
  // The block promises 1000 bytes but its stream holds a few code words.
  const auto block = test::rawBlock(1000, {{3, 'a'}, {1, 'b'}}, std::vector<std::uint8_t>{0x00});
  test::PatchFileBuilder().readme(1000, block).writeTo(dir.file("p.qpf"));
  const Observed observed = runCountingWrites(shared->image.path, dir.file("p.qpf"));
  ASSERT_EQ(observed.messages.size(), 1u);
  EXPECT_NE(observed.messages[0].find("is damaged"), std::string::npos) << observed.messages[0];
  // Nothing was written, so the message must not call the image partly patched.
  EXPECT_EQ(observed.messages[0].find("partly patched"), std::string::npos) << observed.messages[0];
  EXPECT_EQ(observed.imageWrites, 0);
}

TEST_F(Preflight, APatchCutBeforeItsLastNeededEntryIsRefusedBeforeAnyWrite) {
  // Both layouts, because the README's position decides which cuts leave it whole.
  for (bool readmeFirst : {false, true}) {
    const auto bytes = patchWithEntries(readmeFirst).build();
    const PatchData whole{bytes};
    const std::size_t readme = readmeOffset(whole);
    const std::size_t lastEntry = entryOffset(whole, kChunkedEntry);
    // Cut 0 gives an empty file; the other cuts fall inside entry headers or at and just past the
    // last needed entry's start, so the chunked entry is always incomplete.
    std::vector<std::size_t> cuts = {0, 4, 20499, 25083, 25084, entryOffset(whole, 0) + 1,
                                     entryOffset(whole, 0) + 12, entryOffset(whole, kWholeFileEntry) + 9,
                                     lastEntry, lastEntry + 4, lastEntry + 8};
    if (readmeFirst) {
      cuts.push_back(readme + 6);
      cuts.push_back(readme + 20);
    } else {
      cuts.push_back(readme + 3);
      // Dropping only the final byte leaves every entry whole and breaks the README alone.
      cuts.push_back(bytes.size() - 1);  // inside the README's code words
    }
    for (std::size_t cut : cuts) {
      SCOPED_TRACE((readmeFirst ? "README first, cut at " : "README last, cut at ") + std::to_string(cut));
      // Rewrites the patch as just the first cut bytes of the full build.
      test::writeFileBytes(dir.file("p.qpf"), std::span<const std::uint8_t>(bytes).first(cut));
      const Observed observed = runCountingWrites(shared->image.path, dir.file("p.qpf"));
      ASSERT_EQ(observed.messages.size(), 1u);
      EXPECT_NE(observed.messages[0].find("is damaged"), std::string::npos) << observed.messages[0];
      EXPECT_EQ(observed.imageWrites, 0);
    }
  }
}

// Each case leaves one check's checksum unforged, so exactly that check fails while the others
// pass.
TEST_F(Preflight, EveryReleaseCheckComesBeforeTheFirstWrite) {
  struct Case {
    bool sector22, sectors916, executable;
    const char* message;  // the failed check, then what the image's own bytes show
  };
  // A patch with no entries is enough, since the refusal must come from the release checks.
  test::PatchFileBuilder().writeTo(dir.file("p.qpf"));
  for (const Case& c :
       {Case{false, true, true, "incorrect CRC32 on sector 22."},
        Case{true, false, true,
             "incorrect CRC32 on sectors 916 to 948.\nThis image is partly patched or damaged: its root directory is the "
             "release's, but sectors 916 to 948 differ."},
        Case{true, true, false,
             "incorrect CRC32 on file BOOTPRG.EXE.\nThis image is partly patched or damaged: its root directory is the "
             "release's, but BOOTPRG.EXE differs."}}) {
    SCOPED_TRACE(c.message);
    test::SyntheticImageOptions options;
    options.forgeSector22 = c.sector22;
    options.forgeSectors916 = c.sectors916;
    options.forgeExecutable = c.executable;
    // Overwrites the same path each round with a fresh image forged for this case.
    const auto image = test::writeSyntheticImage(dir.file("image.bin"), options);
    const Observed observed = runCountingWrites(image.path, dir.file("p.qpf"));
    const std::string message = std::string("Cannot patch this version of the game:\n") + c.message;
    // The exact call list shows that nothing but the first status line and the error reached the
    // view.
    EXPECT_EQ(observed.calls, (std::vector<std::string>{"status Altering boot sectors", "message [Error] " + message}));
    EXPECT_EQ(observed.imageWrites, 0);
  }
}

}  // namespace
}  // namespace quill
