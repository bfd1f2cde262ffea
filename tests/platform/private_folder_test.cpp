// The run's private folder, held by its descriptor: made private, reopened only when it is still
// the user's own, closed to others, not a link and the folder that was recorded; files made,
// opened and removed inside it never through a link; the folder removed only while its name is
// still the held folder. Each refusal is tried the way someone who shares the temporary folder
// would try it.

#ifndef _WIN32

#include "platform/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quill::platform {
namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& path, const std::string& text) {
  File file(path, OpenMode::CreateWrite);
  file.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(PrivateFolder, IsMadePrivateAndReopenedByItsIdentity) {
  test::TempDir dir;
  PrivateFolder made = PrivateFolder::create(dir.path(), "QARNE");
  EXPECT_EQ(made.path().parent_path(), dir.path());
  EXPECT_EQ(made.path().filename().string().rfind("QARNE", 0), 0u);
  struct stat status {};
  ASSERT_EQ(::stat(made.path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  File created = made.createFile("prepared.dat");
  created.write(std::vector<std::uint8_t>{1, 2, 3});
  created.close();
  EXPECT_THROW(made.createFile("prepared.dat"), FileError) << "created exclusively";

  auto reopened = PrivateFolder::open(made.path(), made.identity());
  ASSERT_TRUE(reopened) << reopened.error().what();
  EXPECT_EQ(reopened->entryNames(), std::vector<std::string>{"prepared.dat"});
  auto read = reopened->openFile("prepared.dat", OpenMode::ReadOnly);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->length(), 3u);

  reopened->removeFile("prepared.dat");
  reopened->removeFile("prepared.dat");  // gone already: no error
  reopened->removeEmptyFolder();
  EXPECT_FALSE(reopened->isOpen());
  EXPECT_FALSE(fs::exists(made.path()));
}

struct RefusedFolder {
  const char* name;
  std::function<void(const fs::path& at, const fs::path& elsewhere)> plant;
  const char* reason;
};

// What may stand at a recorded folder's name instead of the folder: each is refused with a reason
// that says so, and nothing in it is read.
TEST(PrivateFolder, AnythingButTheRecordedFolderIsRefused) {
  const std::vector<RefusedFolder> cases = {
      {"ALinkToAFolderOfTheUsers",
       [](const fs::path& at, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, at); },
       "is a symbolic link, not the run's folder"},
      {"AFile", [](const fs::path& at, const fs::path&) { writeText(at, "lock"); }, "is not a folder"},
      {"AFolderOthersMayEnter",
       [](const fs::path& at, const fs::path&) {
         fs::create_directory(at);
         fs::permissions(at, fs::perms::all, fs::perm_options::replace);
       },
       "others may enter it"},
      {"AnotherPrivateFolderUnderTheSameName",
       [](const fs::path& at, const fs::path& elsewhere) {
         // Made while the recorded one still stood, so that it cannot have its identity.
         fs::rename(elsewhere, at);
       },
       "is not the folder that was recorded"},
  };
  for (const RefusedFolder& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    PrivateFolder made = PrivateFolder::create(dir.path(), "QARNE");
    const File::Identity recorded = made.identity();
    const fs::path at = made.path();
    const fs::path other = dir.file("other");
    fs::create_directory(other);
    fs::permissions(other, fs::perms::owner_all, fs::perm_options::replace);
    made.removeEmptyFolder();
    c.plant(at, other);
    const auto opened = PrivateFolder::open(at, recorded);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().reason(), c.reason);
  }
}

TEST(PrivateFolder, FilesInsideAreNeverReachedThroughALink) {
  test::TempDir dir;
  PrivateFolder folder = PrivateFolder::create(dir.path(), "QARNE");
  const fs::path target = dir.file("precious.txt");
  writeText(target, "keep");
  fs::create_symlink(target, folder.path() / "prepared.dat");
  fs::create_directory(folder.path() / "sub");

  EXPECT_THROW(folder.createFile("prepared.dat"), FileError);
  const auto linked = folder.openFile("prepared.dat", OpenMode::ReadOnly);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().reason(), "is a symbolic link, not a file of the run's");
  EXPECT_FALSE(folder.openFile("sub", OpenMode::ReadOnly));
  for (const char* name : {"../precious.txt", "..", ".", "", "a/b"}) {
    EXPECT_THROW(folder.createFile(name), FileError) << name;
    EXPECT_THROW(folder.removeFile(name), FileError) << name;
  }

  folder.removeFile("prepared.dat");
  EXPECT_TRUE(fs::exists(target)) << "the link went, not what it named";
  EXPECT_EQ(fs::file_size(target), 4u);
}

// The folder was moved away and another put at its name: removing the held folder never removes
// the other one.
TEST(PrivateFolder, RemovingNeverTakesAFolderSwappedInUnderItsName) {
  test::TempDir dir;
  PrivateFolder folder = PrivateFolder::create(dir.path(), "QARNE");
  const fs::path name = folder.path();
  fs::rename(name, dir.file("moved"));
  fs::create_directory(name);
  try {
    folder.removeEmptyFolder();
    ADD_FAILURE() << "removed a folder that is not the held one";
  } catch (const FileError& error) {
    EXPECT_EQ(error.reason(), "its name now belongs to another folder");
  }
  EXPECT_TRUE(fs::is_directory(name));
  EXPECT_TRUE(fs::is_directory(dir.file("moved")));
}

}  // namespace
}  // namespace quill::platform

#endif
