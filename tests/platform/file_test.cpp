/*
 * Tests File, FileError and the path helpers beside them: opening in each OpenMode, reading and
 * writing at 64-bit offsets, and looking at paths, lengths, sameness and folder entries without
 * opening anything. Each test works in its own TempDir and lays down starting bytes with
 * writeFileBytes. Failures come either from real conditions (missing names, FIFOs, links, folders
 * made unreadable with chmod) or from a ScopedFaultHook. The hook's callback sees each
 * FileOperation with its path and returns an errno to inject, or nullopt to let the call go on.
 * Tests that change a mode, the umask or an environment variable set it back before they end.
 */
#include "platform/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/folders.h"
#include "support/scoped_tmpdir.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include "support/access_rights.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quill::platform {
namespace {

using test::readFileBytes;
using test::TempDir;
using test::writeFileBytes;

// Each byte's value equals its offset, so a byte read back shows where it sat. For example, 0xAA
// read at offset 2 means value 2 was overwritten.
const std::vector<std::uint8_t> kTenBytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

TEST(File, OpeningAMissingFileThrowsWithPathAndReason) {
  TempDir dir;
  const auto missing = dir.file("missing.bin");
  // Neither mode may create a file. On a missing name the constructor throws, tryOpen returns no
  // value, and no file is left behind.
  for (OpenMode mode : {OpenMode::ReadWriteExisting, OpenMode::ReadOnly}) {
    try {
      File file(missing, mode);
      FAIL() << "opened a missing file";
    } catch (const FileError& error) {
      EXPECT_EQ(error.path(), missing);
      EXPECT_EQ(error.operation(), "open");
      EXPECT_NE(std::string(error.what()).find(missing.string()), std::string::npos);
      EXPECT_NE(std::string(error.what()).find("No such file"), std::string::npos);
    }
    EXPECT_FALSE(File::tryOpen(missing, mode).has_value());
    EXPECT_FALSE(std::filesystem::exists(missing));
  }
}

// The open that fails says why itself: its error keeps the system's code, in the generic category
// on every system, beside the path and the operation.
TEST(File, AFailedOpenGivesItsOwnErrorWithTheSystemsCode) {
  TempDir dir;
  writeFileBytes(dir.file("taken.bin"), kTenBytes);
  const struct {
    std::filesystem::path path;
    OpenMode mode;
    std::errc code;
    const char* operation;
  } cases[] = {
      {dir.file("missing.bin"), OpenMode::ReadOnly, std::errc::no_such_file_or_directory, "open"},
      {dir.file("missing.bin"), OpenMode::ReadWriteExisting, std::errc::no_such_file_or_directory, "open"},
      {dir.file("taken.bin"), OpenMode::CreateExclusive, std::errc::file_exists, "create"},
      {dir.path(), OpenMode::ReadOnly, std::errc::is_a_directory, "open"},
  };
  // Opening a folder read-only must give is_a_directory. CreateExclusive on a taken name reports
  // its operation as "create", not "open".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    const OpenResult<File> opened = File::tryOpen(c.path, c.mode);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code(), c.code);
    EXPECT_EQ(&opened.error().code().category(), &std::generic_category());
    EXPECT_EQ(opened.error().path(), c.path);
    EXPECT_EQ(opened.error().operation(), c.operation);
    // reason() is the generic message for the same code, so the text and the code always agree.
    EXPECT_EQ(opened.error().reason(), std::make_error_code(c.code).message());
  }
}

TEST(File, AnInjectedOpenFaultIsTheErrorOfThatOpen) {
  TempDir dir;
  const auto path = dir.file("patch.qpf");
  writeFileBytes(path, kTenBytes);
  int opens = 0;
  ScopedFaultHook hook([&](FileOperation operation, const std::filesystem::path&) -> std::optional<int> {
    // Only the first Open is failed. Any later open would pass, so opens staying at 1 shows the
    // reported EIO came from the single open tryOpen made.
    if (operation == FileOperation::Open && ++opens == 1) return EIO;
    return std::nullopt;
  });
  const OpenResult<File> opened = File::tryOpen(path, OpenMode::ReadOnly);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code(), std::errc::io_error);
  EXPECT_EQ(opens, 1) << "no second open to learn why";
}

TEST(FileError, KeepsTheSystemsErrorInTheGenericCategory) {
  const FileError fromErrno("read", "a.bin", ENOSPC);
  EXPECT_EQ(fromErrno.code(), std::errc::no_space_on_device);
  EXPECT_EQ(fromErrno.reason(), std::generic_category().message(ENOSPC));
  // What the standard library's filesystem calls give, in whatever category the system uses.
  TempDir dir;
  std::error_code listed;
  // The error_code overload of directory_iterator does not throw. On a missing folder it sets
  // listed in whatever category the library uses, and FileError must turn that into generic
  // ENOENT.
  const std::filesystem::directory_iterator entries(dir.file("missing"), listed);
  ASSERT_TRUE(listed);
  const FileError fromFilesystem("list", dir.file("missing"), listed);
  EXPECT_EQ(fromFilesystem.code(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(&fromFilesystem.code().category(), &std::generic_category());
  EXPECT_EQ(fromFilesystem.reason(), std::generic_category().message(ENOENT));
  // A failure the program found itself has no system error.
  EXPECT_FALSE(FileError("read", "a.bin", "the file ended early").code());
}

TEST(File, ReadWriteExistingNeitherCreatesNorTruncates) {
  TempDir dir;
  const auto path = dir.file("image.bin");
  writeFileBytes(path, kTenBytes);
  {
    File file(path, OpenMode::ReadWriteExisting);
    EXPECT_EQ(file.length(), 10u);
    // Writing two bytes at offset 2 replaces values 2 and 3 and leaves the position at 4. The
    // length stays 10, so the mode did not truncate.
    file.seek(2);
    const std::vector<std::uint8_t> patch{0xAA, 0xBB};
    file.write(patch);
    EXPECT_EQ(file.position(), 4u);
  }
  // The inner block ends the File's lifetime before the bytes are read back by path.
  EXPECT_EQ(readFileBytes(path), (std::vector<std::uint8_t>{0, 1, 0xAA, 0xBB, 4, 5, 6, 7, 8, 9}));
}

TEST(File, CreateWriteReplacesAnExistingFile) {
  TempDir dir;
  const auto path = dir.file("out.bin");
  writeFileBytes(path, kTenBytes);
  File file(path, OpenMode::CreateWrite);
  // A length of 0 straight after opening shows the ten existing bytes were cut away.
  EXPECT_EQ(file.length(), 0u);
}

TEST(File, ReadIsShortAtTheEndOfTheFileAndPastIt) {
  TempDir dir;
  const auto path = dir.file("short.bin");
  writeFileBytes(path, kTenBytes);
  File file(path, OpenMode::ReadOnly);
  std::vector<std::uint8_t> buffer(8);
  file.seek(6);
  // From offset 6 only bytes 6 to 9 remain, so an 8-byte read returns 4 and stops the position at
  // 10.
  EXPECT_EQ(file.read(buffer), 4u);
  EXPECT_EQ(file.position(), 10u);
  file.seek(std::uint64_t{5} << 32);  // past 4 GiB: a 64-bit offset
  // A read past the end returns 0 instead of throwing.
  EXPECT_EQ(file.read(buffer), 0u);
}

TEST(File, WritesAndReadsPastFourGiBWithoutTouchingTheStart) {
  // An offset cut to 32 bits would land on byte 6 and overwrite the start.
  TempDir dir;
  const auto path = dir.file("large.bin");
  writeFileBytes(path, kTenBytes);
  // 2^32 + 6 = 4294967302. Writing two bytes there makes the length 4294967304 while bytes 0 to 9
  // keep their values.
  constexpr std::uint64_t kFar = (std::uint64_t{1} << 32) + 6;
  const std::vector<std::uint8_t> marker = {0xAA, 0xBB};
  {
    File file(path, OpenMode::ReadWriteExisting);
    file.seek(kFar);
    file.write(marker);
    EXPECT_EQ(file.length(), kFar + marker.size());
    std::vector<std::uint8_t> back(marker.size());
    file.seek(kFar);
    EXPECT_EQ(file.read(back), marker.size());
    EXPECT_EQ(back, marker);
    std::vector<std::uint8_t> start(kTenBytes.size());
    file.seek(0);
    EXPECT_EQ(file.read(start), start.size());
    EXPECT_EQ(start, kTenBytes);
  }
  // The file's length now passes 4 GiB, so it is removed as soon as the checks are done.
  std::filesystem::remove(path);
}

TEST(File, CreateExclusiveRefusesAnExistingNameAndALink) {
  TempDir dir;
  const auto existing = dir.file("0001.bin");
  writeFileBytes(existing, kTenBytes);
  EXPECT_THROW(File(existing, OpenMode::CreateExclusive), FileError);
  // A refused exclusive create must not have changed the existing file's bytes.
  EXPECT_EQ(readFileBytes(existing), kTenBytes);

  const auto target = dir.file("target.bin");
  const auto link = dir.file("0002.bin");
  std::error_code linkError;
  std::filesystem::create_symlink(target, link, linkError);
  // Windows lets only privileged users make symbolic links, and Wine's runtime makes none.
  if (linkError) GTEST_SKIP() << "cannot make a symbolic link here: " << linkError.message();
  // The link dangles, yet its name exists. The open must fail instead of following it, and no
  // target.bin may appear.
  EXPECT_THROW(File(link, OpenMode::CreateExclusive), FileError);
  EXPECT_FALSE(std::filesystem::exists(target));
}

#ifndef _WIN32
// None of these may wait: a FIFO without a writer (or reader) blocks an ordinary open forever.
TEST(File, WhatIsNotARegularFileIsRefusedWithoutWaitingAndNamed) {
  TempDir dir;
  const auto fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::filesystem::path path;
    OpenMode mode;
    Accept accept;
    const char* reason;
  };
  // Accepting block devices still refuses FIFOs and character devices. A directory gets the
  // system's EISDIR text rather than a "not a file" wording.
  const std::vector<Case> cases = {
      {fifo, OpenMode::ReadOnly, Accept::RegularFile, "is a FIFO, not a file"},
      {fifo, OpenMode::ReadWriteExisting, Accept::RegularFile, "is a FIFO, not a file"},
      {fifo, OpenMode::CreateWrite, Accept::RegularFile, "is a FIFO, not a file"},  // no reader: ENXIO
      {fifo, OpenMode::ReadOnly, Accept::RegularFileOrBlockDevice, "is a FIFO, not a file"},
      {"/dev/null", OpenMode::ReadOnly, Accept::RegularFile, "is a character device, not a file"},
      {"/dev/zero", OpenMode::ReadOnly, Accept::RegularFileOrBlockDevice, "is a character device, not a file"},
      {dir.path(), OpenMode::ReadOnly, Accept::RegularFile, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string() + " " + std::to_string(static_cast<int>(c.mode)));
    try {
      File file(c.path, c.mode, c.accept);
      ADD_FAILURE() << "opened";
    } catch (const FileError& error) {
      EXPECT_EQ(error.path(), c.path);
      EXPECT_EQ(error.reason(), c.reason);
    }
    EXPECT_FALSE(File::tryOpen(c.path, c.mode, c.accept).has_value());
    // whyCannotOpen returns the same reason text that the thrown FileError carries, without
    // throwing.
    EXPECT_EQ(whyCannotOpen(c.path, c.mode, c.accept), c.reason);
  }
}

// A file opened without waiting still reads and writes as usual (O_NONBLOCK is cleared again).
TEST(File, ARegularFileOpensAsBeforeForEveryAcceptance) {
  TempDir dir;
  const auto path = dir.file("data.bin");
  writeFileBytes(path, kTenBytes);
  for (Accept accept : {Accept::RegularFile, Accept::RegularFileOrBlockDevice}) {
    File file(path, OpenMode::ReadWriteExisting, accept);
    std::vector<std::uint8_t> bytes(10);
    EXPECT_EQ(file.read(bytes), 10u);
    EXPECT_EQ(bytes, kTenBytes);
    EXPECT_EQ(file.length(), 10u);
  }
}
#endif

TEST(File, OperationsOnAClosedFileThrow) {
  TempDir dir;
  const auto path = dir.file("x.bin");
  writeFileBytes(path, kTenBytes);
  File file(path, OpenMode::ReadOnly);
  file.close();
  EXPECT_FALSE(file.isOpen());
  std::vector<std::uint8_t> buffer(1);
  EXPECT_THROW(file.read(buffer), FileError);
  EXPECT_THROW(file.seek(0), FileError);
  // Read and seek throw once the file is closed, but a second close() is accepted without error.
  EXPECT_NO_THROW(file.close());
}

TEST(File, AnInjectedFaultBecomesAFileErrorWithTheSystemReason) {
  TempDir dir;
  const auto path = dir.file("x.bin");
  writeFileBytes(path, kTenBytes);
  ScopedFaultHook hook([](FileOperation operation, const std::filesystem::path&) -> std::optional<int> {
    // Every Write gets ENOSPC while the file is still opened normally. The errno must become a
    // FileError with the system's text as its reason and "write to" as its operation.
    if (operation == FileOperation::Write) return ENOSPC;
    return std::nullopt;
  });
  File file(path, OpenMode::ReadWriteExisting);
  try {
    file.write(kTenBytes);
    FAIL() << "write went through";
  } catch (const FileError& error) {
    EXPECT_EQ(error.reason(), "No space left on device");
    EXPECT_EQ(error.operation(), "write to");
  }
}

// What a path names, without opening it: a missing name (or a file where a folder should be on
// the way) is an answer; only what the system cannot tell is an error.
TEST(File, PathKindSaysWhatAPathNamesWithoutOpeningIt) {
  TempDir dir;
  writeFileBytes(dir.file("file.bin"), kTenBytes);
  std::filesystem::create_directory(dir.file("folder"));
  const struct {
    std::filesystem::path path;
    PathKind kind;
  } cases[] = {
      {dir.file("missing.bin"), PathKind::Missing},
      {dir.file("missing") / "inside.bin", PathKind::Missing},
      {dir.file("file.bin") / "inside.bin", PathKind::Missing},
      {dir.file("file.bin"), PathKind::RegularFile},
      {dir.file("folder"), PathKind::Folder},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pathKind(c.path), c.kind) << c.path;
    EXPECT_EQ(pathKind(c.path, Links::DoNotFollow), c.kind) << c.path;
  }
#ifndef _WIN32  // Windows lets only privileged users make links, and its folders hold no FIFOs
  std::filesystem::create_symlink(dir.file("folder"), dir.file("link"));
  EXPECT_EQ(pathKind(dir.file("link")), PathKind::Folder);
  // The default follows the link to the folder, while DoNotFollow reports the link itself.
  EXPECT_EQ(pathKind(dir.file("link"), Links::DoNotFollow), PathKind::SymbolicLink);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  // A FIFO is neither file, folder nor link, so it falls under Other.
  EXPECT_EQ(pathKind(dir.file("fifo")), PathKind::Other);
#endif
  const ScopedFaultHook hook([](FileOperation operation, const std::filesystem::path&) -> std::optional<int> {
    // With every Inspect failed by EACCES, pathKind must throw instead of answering Missing.
    if (operation == FileOperation::Inspect) return EACCES;
    return std::nullopt;
  });
  try {
    pathKind(dir.file("file.bin"));
    FAIL() << "the fault was not reported";
  } catch (const FileError& error) {
    EXPECT_EQ(error.operation(), "look at");
    EXPECT_EQ(error.code(), std::errc::permission_denied);
  }
  // folderIsEmpty also looks at its path, so the same hook makes it throw.
  EXPECT_THROW(folderIsEmpty(dir.file("folder")), FileError);
}

// A file's length, whether two paths name one file, and a folder's entries, all looked at without
// opening a file: a name that leads nowhere is an answer; what the system cannot tell is an error.
TEST(File, LengthSamenessAndEntriesAreLookedAtWithoutOpening) {
  TempDir dir;
  writeFileBytes(dir.file("file.bin"), kTenBytes);
  std::filesystem::create_directory(dir.file("folder"));
  writeFileBytes(dir.file("folder") / "inside.bin", kTenBytes);
  EXPECT_EQ(fileLength(dir.file("file.bin")), kTenBytes.size());
  // Unlike pathKind, fileLength treats a missing name as an error.
  EXPECT_THROW(fileLength(dir.file("missing.bin")), FileError);
  const struct {
    std::filesystem::path first;
    std::filesystem::path second;
    bool same;
  } pairs[] = {
      {dir.file("file.bin"), dir.file("folder") / ".." / "file.bin", true},
      {dir.file("folder"), dir.file("folder") / ".", true},
      {dir.file("file.bin"), dir.file("folder") / "inside.bin", false},
      {dir.file("file.bin"), dir.file("missing.bin"), false},
      {dir.file("missing.bin"), dir.file("file.bin"), false},
      {dir.file("missing.bin"), dir.file("missing.bin"), false},
      {dir.file("file.bin") / "inside.bin", dir.file("file.bin"), false},
  };
  for (const auto& pair : pairs) {
    EXPECT_EQ(sameFile(pair.first, pair.second), pair.same) << pair.first << " " << pair.second;
  }
  EXPECT_EQ(entryType(dir.file("folder")), std::filesystem::file_type::directory);
  // entryType answers not_found for a missing name instead of throwing.
  EXPECT_EQ(entryType(dir.file("missing.bin")), std::filesystem::file_type::not_found);
  // Entries come back as full paths inside the folder.
  EXPECT_EQ(folderEntries(dir.file("folder")), std::vector<std::filesystem::path>{dir.file("folder") / "inside.bin"});
  EXPECT_THROW(folderEntries(dir.file("file.bin")), FileError);
  EXPECT_THROW(folderEntries(dir.file("missing")), FileError);
#ifndef _WIN32  // Windows lets only privileged users make links, and its folders hold no FIFOs
  std::filesystem::create_symlink(dir.file("file.bin"), dir.file("link"));
  EXPECT_TRUE(sameFile(dir.file("link"), dir.file("file.bin")));
  // fileLength follows the link and gives the target's 10 bytes.
  EXPECT_EQ(fileLength(dir.file("link")), kTenBytes.size());
  EXPECT_EQ(entryType(dir.file("link"), Links::DoNotFollow), std::filesystem::file_type::symlink);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_EQ(entryType(dir.file("fifo")), std::filesystem::file_type::fifo);
#endif
  const ScopedFaultHook hook([](FileOperation operation, const std::filesystem::path&) -> std::optional<int> {
    if (operation == FileOperation::Inspect) return EIO;
    return std::nullopt;
  });
  // Each of these looks must throw io_error under the EIO hook. ADD_FAILURE, unlike FAIL, does not
  // return from the test, so every look is tried.
  const std::function<void()> looks[] = {
      [&] { fileLength(dir.file("file.bin")); },
      [&] { sameFile(dir.file("file.bin"), dir.file("folder")); },
      [&] { entryType(dir.file("file.bin")); },
      [&] { folderEntries(dir.file("folder")); },
  };
  for (const auto& look : looks) {
    try {
      look();
      ADD_FAILURE() << "the fault was not reported";
    } catch (const FileError& error) {
      EXPECT_EQ(error.code(), std::errc::io_error);
    }
  }
}

// Two names are one file when they lead to one file, whatever they look like: through a link, a
// second name or a folder and back. Equal bytes or an equal name in another folder are not enough.
TEST(File, SameFileComparesWhatTheNamesLeadTo) {
  TempDir dir;
  writeFileBytes(dir.file("image.bin"), kTenBytes);
  writeFileBytes(dir.file("copy.bin"), kTenBytes);
  std::filesystem::create_directory(dir.file("other"));
  writeFileBytes(dir.file("other") / "image.bin", kTenBytes);
  // image.bin gets a second name. copy.bin has equal bytes and other/image.bin an equal name, and
  // both must count as different files.
  createHardLink(dir.file("image.bin"), dir.file("second name.bin"));
  struct Pair {
    std::filesystem::path first;
    std::filesystem::path second;
    bool same;
  };
  std::vector<Pair> pairs = {
      {dir.file("image.bin"), dir.file("second name.bin"), true},
      {dir.file("second name.bin"), dir.file("image.bin"), true},
      {dir.file("image.bin"), dir.file("other") / ".." / "image.bin", true},
      {dir.file("image.bin"), dir.path() / "." / "image.bin", true},
      {dir.file("image.bin"), dir.file("copy.bin"), false},
      {dir.file("image.bin"), dir.file("other") / "image.bin", false},
      {dir.file("image.bin"), dir.file("other"), false},
  };
#ifndef _WIN32  // Windows lets only privileged users make symbolic links
  // The link targets are relative and resolve from the link's own folder, so "here" leads to the
  // temporary folder itself.
  std::filesystem::create_symlink("image.bin", dir.file("link.bin"));
  std::filesystem::create_symlink("second name.bin", dir.file("link to the second name.bin"));
  std::filesystem::create_directory_symlink(".", dir.file("here"));
  std::filesystem::create_symlink("missing.bin", dir.file("dangling.bin"));
  pairs.push_back({dir.file("link.bin"), dir.file("image.bin"), true});
  pairs.push_back({dir.file("link to the second name.bin"), dir.file("link.bin"), true});
  pairs.push_back({dir.file("here") / "image.bin", dir.file("image.bin"), true});
  pairs.push_back({dir.file("here") / "copy.bin", dir.file("image.bin"), false});
  // A dangling link compares false like a missing name, even against the very name it points to.
  pairs.push_back({dir.file("dangling.bin"), dir.file("image.bin"), false});
  pairs.push_back({dir.file("dangling.bin"), dir.file("missing.bin"), false});
#endif
  for (const Pair& pair : pairs) {
    EXPECT_EQ(sameFile(pair.first, pair.second), pair.same) << pair.first << " " << pair.second;
  }

  // A name the system cannot look at is an error even beside one that leads nowhere: "cannot
  // tell" is never taken for "another file".
  const auto unreadable = dir.file("unreadable.bin");
  const ScopedFaultHook hook(
      [&](FileOperation operation, const std::filesystem::path& path) -> std::optional<int> {
        // unreadable.bin does not exist, and only its Inspect is failed. The error must win over
        // the Missing answer the name would otherwise get.
        if (operation == FileOperation::Inspect && path == unreadable) return EACCES;
        return std::nullopt;
      });
  // The unreadable name is tried first and then second, beside a missing name, and error.path()
  // must name it both times.
  for (const auto& [first, second] :
       {std::pair{unreadable, dir.file("image.bin")}, std::pair{dir.file("missing.bin"), unreadable}}) {
    try {
      sameFile(first, second);
      ADD_FAILURE() << "no error for " << first << " " << second;
    } catch (const FileError& error) {
      EXPECT_EQ(error.path(), unreadable);
      EXPECT_EQ(error.code(), std::errc::permission_denied);
    }
  }
}

#ifndef _WIN32
// The same through the system itself: links that lead round in a circle, and a folder that may not
// be entered.
TEST(File, SameFileKeepsTheSystemsReasonWhenItCannotTell) {
  TempDir dir;
  writeFileBytes(dir.file("image.bin"), kTenBytes);
  // Each link points to the other, so resolving them ends in ELOOP. That must be an error naming
  // round.bin, not a false answer.
  std::filesystem::create_symlink("round.bin", dir.file("again.bin"));
  std::filesystem::create_symlink("again.bin", dir.file("round.bin"));
  try {
    sameFile(dir.file("round.bin"), dir.file("image.bin"));
    ADD_FAILURE() << "links in a circle were judged";
  } catch (const FileError& error) {
    EXPECT_EQ(error.path(), dir.file("round.bin"));
    EXPECT_EQ(error.code(), std::errc::too_many_symbolic_link_levels);
  }

  // The skip comes after the link check, which root also runs.
  if (::geteuid() == 0) GTEST_SKIP() << "root enters any folder, whatever its mode";
  std::filesystem::create_directory(dir.file("closed"));
  writeFileBytes(dir.file("closed") / "image.bin", kTenBytes);
  // Mode 0 takes away search permission, so closed/image.bin cannot be looked at.
  ASSERT_EQ(::chmod(dir.file("closed").c_str(), 0), 0);
  try {
    sameFile(dir.file("closed") / "image.bin", dir.file("image.bin"));
    ADD_FAILURE() << "a file in a closed folder was judged";
  } catch (const FileError& error) {
    EXPECT_EQ(error.code(), std::errc::permission_denied);
    EXPECT_EQ(error.reason(), "Permission denied");
  }
  ::chmod(dir.file("closed").c_str(), 0700);
}
#endif

TEST(Folders, CreateFoldersMakesTheWholeWayAndFolderIsEmptySaysSo) {
  TempDir dir;
  const auto deep = dir.file("a") / "b" / "c";
  createFolders(deep);
  // createFolders makes every missing level. On a path that already exists it succeeds and changes
  // nothing.
  createFolders(deep);  // nothing to do
  EXPECT_TRUE(folderIsEmpty(deep));
  EXPECT_FALSE(folderIsEmpty(dir.file("a")));
  writeFileBytes(dir.file("file.bin"), kTenBytes);
  EXPECT_THROW(createFolders(dir.file("file.bin") / "sub"), FileError);
  EXPECT_THROW(folderIsEmpty(dir.file("missing")), FileError);
  // folderIsEmpty throws for a missing name or a file rather than answering true or false.
  EXPECT_THROW(folderIsEmpty(dir.file("file.bin")), FileError);
}

TEST(File, RemoveFileDeletesOrThrows) {
  TempDir dir;
  const auto path = dir.file("x.bin");
  writeFileBytes(path, kTenBytes);
  removeFile(path);
  EXPECT_FALSE(std::filesystem::exists(path));
  // Removing a name that is already gone throws rather than being ignored.
  EXPECT_THROW(removeFile(path), FileError);
}

// A private new file takes the original's rights, whatever they are: a protected list of its own,
// or the folder's entries with one of the file's own beside them.
TEST(File, CopyPermissionsFromGivesTheOriginalsRights) {
  TempDir dir;
#ifdef _WIN32
  const char* const rights[] = {  // access lists in SDDL
      "D:P(A;;FA;;;%USER%)(A;;FR;;;WD)", "D:(A;;FRFW;;;BU)", "D:P(A;;FA;;;%USER%)"};
#else
  // 0755 includes execute bits, so all the permission bits must carry over, not only read and
  // write.
  const unsigned rights[] = {0640, 0604, 0600, 0755};
#endif
  for (std::size_t i = 0; i < std::size(rights); ++i) {
    const auto original = dir.file("original" + std::to_string(i) + ".bin");
    writeFileBytes(original, kTenBytes);
#ifdef _WIN32
    test::setAccessList(original, rights[i]);
#else
    ASSERT_EQ(::chmod(original.c_str(), rights[i]), 0);
#endif
    // createUnique makes a new file in the folder with the given name prefix. copyPermissionsFrom
    // reads the rights from another open File.
    File copy = File::createUnique(dir.path(), ".copy-");
    copy.copyPermissionsFrom(File(original, OpenMode::ReadOnly));
    copy.write(kTenBytes);  // the handle keeps its access under the new rights
    copy.close();
#ifdef _WIN32
    EXPECT_EQ(test::accessRightsText(copy.path()), test::accessRightsText(original)) << rights[i];
#else
    struct stat status {};
    ASSERT_EQ(::stat(copy.path().c_str(), &status), 0);
    // Masking with 07777 drops the file-type bits of st_mode and keeps the permission, setuid,
    // setgid and sticky bits.
    EXPECT_EQ(status.st_mode & 07777, rights[i]);
#endif
    EXPECT_EQ(readFileBytes(copy.path()), kTenBytes);
  }
}

#ifndef _WIN32
// A private file made for sharing gets the mode a new file gets under the user's mask, which is
// read, never changed (another thread may be creating a file meanwhile).
TEST(File, GiveDefaultPermissionsFollowsTheMaskAndLeavesIt) {
  TempDir dir;
  const mode_t saved = ::umask(022);
  for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}, mode_t{002}}) {
    ::umask(mask);
    File file = File::createUnique(dir.path(), "shared-");
    file.close();
    giveDefaultPermissions(file.path());
    struct stat status {};
    ASSERT_EQ(::stat(file.path().c_str(), &status), 0);
    // For example, mask 027 gives 0666 & ~027 = 0640.
    EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask) << std::oct << mask;
    // umask returns the mask it replaces. Setting it to mask and getting mask back shows
    // giveDefaultPermissions left it unchanged.
    EXPECT_EQ(::umask(mask), mask);
  }
  ::umask(saved);
}
#endif

#ifdef _WIN32
TEST(Folders, TemporaryFolderHonoursTmpAndEndsWithASeparator) {
  const char* saved = std::getenv("TMP");
  const std::string savedValue = saved ? saved : "";
  ::_putenv_s("TMP", "C:\\quill-temp");
  // temporaryFolder reads TMP and adds a trailing backslash.
  EXPECT_EQ(temporaryFolder().string(), "C:\\quill-temp\\");
  ::_putenv_s("TMP", savedValue.c_str());
}
#else
TEST(Folders, TemporaryFolderHonoursTmpdirAndEndsWithASeparator) {
  const char* saved = std::getenv("TMPDIR");
  const std::string savedValue = saved ? saved : "";
  ::setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(temporaryFolder().string(), "/var/tmp/");
  ::setenv("TMPDIR", "", 1);
  // An empty TMPDIR counts as unset and gives /tmp/.
  EXPECT_EQ(temporaryFolder().string(), "/tmp/");
  // The variable is put back as it was: set again if it had a value, removed if it had none.
  if (saved) ::setenv("TMPDIR", savedValue.c_str(), 1); else ::unsetenv("TMPDIR");
}
#endif

#ifdef _WIN32
constexpr const char* kStateVariable = "LOCALAPPDATA";
#else
constexpr const char* kStateVariable = "XDG_STATE_HOME";
#endif

TEST(StateFolder, IsMadeWithItsMissingParentsAndFoundAgain) {
  TempDir dir;
  const test::ScopedEnvironment state(kStateVariable, dir.file("a").string());
  const std::filesystem::path folder = createStateFolder();
  // The state folder is made directly inside the folder the variable names, and that folder did
  // not exist before.
  EXPECT_EQ(folder.parent_path(), dir.file("a"));
  EXPECT_EQ(pathKind(folder), PathKind::Folder);
  EXPECT_EQ(createStateFolder(), folder) << "an existing state folder is used as it is";
#ifndef _WIN32  // Windows keeps it private with an access list, which std::filesystem does not show
  // Masked with perms::all, only the owner's read, write and search bits may remain (0700).
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // A link on the way, as ~/.local can be, is followed.
  std::filesystem::create_directory_symlink(dir.file("a"), dir.file("link"));
  const test::ScopedEnvironment linked(kStateVariable, dir.file("link").string());
  // The returned path keeps the link as named rather than the folder it leads to.
  EXPECT_EQ(createStateFolder(), dir.file("link") / folder.filename());
#endif
}

// A state folder that cannot be made says why as the system said it, for the part that failed.
TEST(StateFolder, AFolderThatCannotBeMadeKeepsTheSystemsReason) {
  TempDir dir;
  writeFileBytes(dir.file("file"), kTenBytes);
  const struct {
    const char* name;
    std::filesystem::path base;     // what the state variable names
    std::filesystem::path failing;  // the part that cannot be made
    std::optional<int> fault;       // the system's answer when that part is made
    std::errc code;
  } cases[] = {
      {"a file where the folder should be", dir.file("file"), dir.file("file"), std::nullopt,
       std::errc::not_a_directory},
      {"a file further up", dir.file("file") / "deeper", dir.file("file"), std::nullopt,
       std::errc::not_a_directory},
      {"a read-only filesystem", dir.file("read-only"), dir.file("read-only"), EROFS,
       std::errc::read_only_file_system},
      {"a full disk below folders just made", dir.file("made") / "full", dir.file("made") / "full", ENOSPC,
       std::errc::no_space_on_device},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ScopedEnvironment state(kStateVariable, c.base.string());
    const ScopedFaultHook hook(
        [&](FileOperation operation, const std::filesystem::path& path) -> std::optional<int> {
          // c.fault may be nullopt, so in the first two cases nothing is injected and the system's
          // own answer is checked.
          if (operation == FileOperation::CreateDirectory && path == c.failing) return c.fault;
          return std::nullopt;
        });
    try {
      createStateFolder();
      ADD_FAILURE() << "the state folder was made";
    } catch (const FileError& error) {
      // The error names the part that failed, not the base the variable names.
      EXPECT_EQ(error.operation(), "create the folder");
      EXPECT_EQ(error.path(), c.failing);
      EXPECT_EQ(error.code(), std::make_error_code(c.code)) << error.what();
      EXPECT_EQ(error.reason(), std::make_error_code(c.code).message());
    }
  }
}

#ifndef _WIN32
TEST(StateFolder, AReadOnlyParentKeepsTheSystemsReason) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes in any folder, whatever its mode";
  TempDir dir;
  std::filesystem::create_directory(dir.file("locked"));
  // 0555 takes away write, so the state folder cannot be made inside locked. The error must name
  // locked/state.
  ASSERT_EQ(::chmod(dir.file("locked").c_str(), 0555), 0);
  const test::ScopedEnvironment state(kStateVariable, (dir.file("locked") / "state").string());
  try {
    createStateFolder();
    ADD_FAILURE() << "made a folder in a read-only one";
  } catch (const FileError& error) {
    EXPECT_EQ(error.path(), dir.file("locked") / "state");
    EXPECT_EQ(error.code(), std::errc::permission_denied);
    EXPECT_EQ(error.reason(), "Permission denied");
  }
  ::chmod(dir.file("locked").c_str(), 0700);
}
#endif

TEST(Folders, DirectoriesAreCreatedAndRemoved) {
  TempDir dir;
  const auto sub = dir.file("QARNE");
  EXPECT_FALSE(tryCreateDirectory(sub));
  EXPECT_EQ(tryCreateDirectory(sub), std::errc::file_exists);
  // No parents are made: a missing parent gives no_such_file_or_directory.
  EXPECT_EQ(tryCreateDirectory(dir.file("missing") / "sub"), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(tryCreateDirectory(dir.file("made")));
  EXPECT_EQ(pathKind(dir.file("made")), PathKind::Folder);
  EXPECT_FALSE(tryRemoveDirectory(sub));
  // Removing a folder that is already gone gives no_such_file_or_directory.
  EXPECT_EQ(tryRemoveDirectory(sub), std::errc::no_such_file_or_directory);

  const auto privateDir = createPrivateDirectory(dir.path(), "QARNE");
  // rfind with position 0 returns 0 only when the name starts with the prefix.
  EXPECT_EQ(privateDir.filename().string().rfind("QARNE", 0), 0u);
#ifndef _WIN32  // Windows keeps it private with an access list, which std::filesystem does not show
  EXPECT_EQ(std::filesystem::status(privateDir).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
#endif
  // A second call with the same prefix must make a folder under a new name.
  EXPECT_NE(createPrivateDirectory(dir.path(), "QARNE"), privateDir);
}

}  // namespace
}  // namespace quill::platform
