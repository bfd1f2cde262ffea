// Whole runs on inputs that the run fuzzer (fuzz/patch_run_fuzzer) exercises, kept as small crafted
// cases.

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>

#include "platform/fault_injection.h"
#include "run/disc/disc_layout.h"
#include "run/patching/patch_run.h"
#include "support/entry_builder.h"
#include "support/patch_file_builder.h"
#include "support/recording_run_view.h"
#include "support/scoped_tmpdir.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

// A patch of a few bytes can give every game file a new size of up to 256 MiB. The files that do
// not fit were only refused once all of them had been extracted, so a run could fill the disk with
// temporary files (1125 files of 256 MiB) before it failed. The file that takes its group past the
// room it has is now refused before its temporary file is written, and no later file is extracted.
TEST(RunFuzzRegression, AFileTooLargeForItsGroupIsRefusedBeforeItsTemporaryFileIsWritten) {
  test::TempDir dir;
  const std::filesystem::path tmp = dir.file("tmp");
  test::ScopedTmpdir tmpdir{tmp};
  const auto image = test::writeSyntheticImage(dir.file("image.bin"));
  constexpr std::size_t kFile = kSecondGroupFirstFile;
  // One byte more than the sectors from the second group's start to the README hold.
  constexpr auto kTooLarge = static_cast<std::int32_t>((kReadmeSector - kSecondGroupSector) * kUserDataSize + 1);
  test::PatchFileBuilder().entry(patchEntryForGameFile(kFile), test::wholeFileEntry(kTooLarge, {}))
      .writeTo(dir.file("p.qpf"));

  std::mutex mutex;
  std::set<std::string> created;
  platform::ScopedFaultHook hook([&](platform::FileOperation operation, const std::filesystem::path& path)
                                     -> std::optional<int> {
    if (path.string().rfind(tmp.string(), 0) != 0) return std::nullopt;
    std::lock_guard lock(mutex);
    if (operation == platform::FileOperation::Create) created.insert(path.filename().string());
    return std::nullopt;
  });
  test::RecordingRunView view;
  test::runPatch(view, PatchJob{image.path, dir.file("p.qpf"), RunMode::InPlace});

  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_NE(view.messages[0].find("do not fit on the disc: file 161 would end at sector 278075, past sector 278074."),
            std::string::npos)
      << view.messages[0];
  // Its stated size alone is too large for its group: refused before any file is extracted.
  EXPECT_TRUE(created.empty() || *created.rbegin() < "0161.bin")
      << "the file that does not fit, or a later one, was extracted";
  EXPECT_TRUE(test::isEmptyFolder(tmp));
}

}  // namespace
}  // namespace quill
