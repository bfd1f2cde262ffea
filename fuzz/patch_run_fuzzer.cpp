// A whole patch run on a small synthetic release-like image, with the input as the patch file.
// Whatever the patch holds, the run ends with exactly one message and the idle controls: either
// "Operation complete." with the image correctly patched, or one error. An error that comes before
// the first write leaves the image byte for byte as it was, and no run leaves a temporary file.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_image.h"
#include "image/image_file.h"
#include "patch/huffman_decoder.h"
#include "patch/patch_data.h"
#include "patch/patch_entry.h"
#include "run/disc/disc_layout.h"
#include "run/disc/game_file_table.h"
#include "run/patching/patch_run.h"
#include "sparse_file.h"
#include "support/recording_run_view.h"
#include "support/scoped_tmpdir.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace quill;

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "patch_run_fuzzer: %s\n", what.c_str());
  std::abort();
}

// Made once per process: the pristine image, the working copy each input patches, and a private
// temporary folder that must be empty after every run.
struct Workspace {
  test::TempDir dir;  // under the temporary folder the fuzzer started with
  fs::path tmp = dir.file("tmp");
  fs::path pristine = dir.file("pristine.bin");
  fs::path image = dir.file("image.bin");
  fs::path patch = dir.file("patch.qpf");
  test::SyntheticImageOptions options = fuzz::fuzzImageOptions();
  test::SyntheticImage made = test::writeSyntheticImage(pristine, options);
  std::vector<fuzz::ByteRange> pristineData = fuzz::dataRanges(pristine);
  std::uint64_t pristineLength = fs::file_size(pristine);
  std::vector<std::vector<std::uint8_t>> originalFiles;
  test::ScopedTmpdir tmpdir{tmp};

  Workspace() {
    for (std::size_t i = 0; i < kGameFileCount; ++i) originalFiles.push_back(options.contents(i, options.sizes[i]));
    restore();
  }
  void restore() const { fuzz::copySparse(pristine, pristineData, pristineLength, image); }
};

Workspace& workspace() {
  static Workspace shared;
  return shared;
}

std::vector<std::uint8_t> userData(ImageFile& image, std::uint32_t sector, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  image.seekToSector(sector);
  image.readUserData(bytes);
  return bytes;
}

// What a completed run must have written, worked out from the pristine image and the patch.
void checkPatched(const Workspace& w, const PatchData& patch) {
  ImageFile image(w.image);

  std::vector<std::uint8_t> executable = w.made.executable;
  if (auto patched = applyPatchEntry(executable, patch, 0)) executable = std::move(*patched);
  executable.resize(kExecutableSize, 0);
  if (userData(image, kExecutableSector, kExecutableSize) != executable) finding("the executable is wrong");

  const auto cleared = userData(image, kClearedFirstSector, kClearedSectorCount * kUserDataSize);
  if (cleared != std::vector<std::uint8_t>(cleared.size(), 0)) finding("sectors 916..948 are not cleared");

  const ReadmeRecord readme = readmeRecord(patch);
  const std::vector<std::uint8_t> readmeContents = decodeBlock(patch.bytes(), readme.blockOffset);
  if (userData(image, kReadmeSector, readmeContents.size()) != readmeContents) finding("the README is wrong");
  const auto root = userData(image, kRootDirectorySector, kUserDataSize);
  const std::string name = "README.PDF;1";
  if (std::search(root.begin(), root.end(), name.begin(), name.end()) == root.end()) {
    finding("the root directory has no README record");
  }

  const auto tableBytes = userData(image, kGameFileTableSector, kGameFileTableSize);
  const GameFileTable table(std::span<const std::uint8_t, kGameFileTableSize>(tableBytes.data(), kGameFileTableSize));
  std::uint64_t next = kFirstGroupSector;
  for (std::size_t j = 0; j < kGameFileCount; ++j) {
    const GameFileEntry& before = w.made.table[j];
    if (!isMovedGameFile(j)) {
      if (table[j].lba != before.lba || table[j].size != before.size) finding("file " + std::to_string(j) + " moved");
      continue;
    }
    if (j == kSecondGroupFirstFile) next = kSecondGroupSector;
    std::vector<std::uint8_t> expected = w.originalFiles[j];
    if (isPatchedGameFileSize(before.size)) {
      if (auto patched = applyPatchEntry(expected, patch, patchEntryForGameFile(j))) expected = std::move(*patched);
    }
    if (table[j].lba != next || static_cast<std::size_t>(table[j].size) != expected.size()) {
      finding("file " + std::to_string(j) + " is not where its length puts it");
    }
    if (userData(image, table[j].lba, expected.size()) != expected) {
      finding("file " + std::to_string(j) + " holds the wrong contents");
    }
    next += sectorsForBytes(expected.size());
  }
  image.close();
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Endings that only a fault in the program itself, or a broken fixture, can give.
bool isUnexpected(RunResultKind kind) {
  switch (kind) {
    case RunResultKind::InternalError:
    case RunResultKind::CannotOpenImage:
    case RunResultKind::CannotOpenPatch:
    case RunResultKind::ReleaseCheckFailed:
    case RunResultKind::Cancelled:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  workspace();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const Workspace& w = workspace();
  const std::vector<std::uint8_t> patchBytes(bytes, bytes + size);
  test::writeFileBytes(w.patch, patchBytes);

  test::RecordingRunView view;
  const RunResult result = test::runPatch(view, PatchJob{w.image, w.patch});

  if (view.messages.size() != 1) finding(std::to_string(view.messages.size()) + " messages instead of one");
  const std::string& message = view.messages[0];
  const auto& calls = view.calls;
  if (calls.size() < 2 || calls.front() != "status Altering boot sectors" || calls.back().rfind("message [", 0) != 0) {
    finding("the run did not start with its status and end with its message: " + message);
  }

  const bool written = result.imageWritten;
  if (result.completed()) {
    if (calls.back() != "message [<title>] Operation complete.") finding("success shown as an error");
    checkPatched(w, PatchData(patchBytes));
  } else {
    if (!startsWith(calls.back(), "message [Error] ")) finding("an error without its caption: " + message);
    if (isUnexpected(result.kind)) finding("unexpected ending: " + message);
    if (!written && !fuzz::sameContents(w.pristine, w.pristineData, w.image)) {
      finding("the image changed although the error came before any write: " + message);
    }
  }
  if (!test::isEmptyFolder(w.tmp)) finding("the run left temporary files behind: " + message);
  for (const auto& entry : fs::directory_iterator(w.dir.path())) {
    if (entry.path().filename().string().find(".quillmere-") != std::string::npos) {
      finding("the run left its working copy behind: " + message);
    }
  }
  if (written) w.restore();
  return 0;
}
