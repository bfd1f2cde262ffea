// Another user of the same machine, working against this user's runs: a link or a folder of their
// own put at the name of a killed in-place run's folder, folders of theirs in a shared temporary
// folder, names like a leftover's beside the image and beside a patch being made. The runs are the
// superuser's, whom no permission on the disk stops, so only the program's own checks stand between
// them and what the other user (uid 65534) put there.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <thread>

#include "run/disc/disc_layout.h"
#include "run/patching/replacement_copy.h"
#include "support/child_process.h"
#include "support/entry_builder.h"
#include "support/image_inspection.h"
#include "support/patch_file_builder.h"
#include "support/run_command.h"
#include "support/scoped_tmpdir.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using test::CommandResult;
using test::quoted;

// patcher-cli's exit code for a run it refuses, and a shell's for a program ended by SIGKILL.
constexpr int kExitRefused = 1;
constexpr int kExitKilled = 128 + SIGKILL;

constexpr uid_t kOtherUser = 65534;  // nobody
constexpr gid_t kOtherGroup = 65534;

// One thing the other user does, by a name relative to the folder they work in. `act` gives 0, or
// -1 with errno set.
struct OtherUserStep {
  std::string what;
  std::function<int(int folder, int source)> act;
  fs::path source{};  // a file of the superuser's whose bytes the step copies
};

OtherUserStep makeFolder(const std::string& name, mode_t mode) {
  return {"mkdir " + name, [=](int folder, int) {
            return ::mkdirat(folder, name.c_str(), 0700) == 0 ? ::fchmodat(folder, name.c_str(), mode, 0) : -1;
          }};
}

OtherUserStep makeLink(const std::string& name, const fs::path& target) {
  return {"ln -s " + target.string() + " " + name,
          [=](int folder, int) { return ::symlinkat(target.c_str(), folder, name.c_str()); }};
}

OtherUserStep makeFifo(const std::string& name) {
  return {"mkfifo " + name, [=](int folder, int) { return ::mkfifoat(folder, name.c_str(), 0644); }};
}

// Writes all of `count` bytes; -1 with errno when it cannot.
int writeAll(int descriptor, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(descriptor, bytes, count);
    if (written < 0) return -1;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return 0;
}

// A new file holding `text`, or, with `source`, the bytes of that file.
OtherUserStep makeFile(const std::string& name, const std::string& text, const fs::path& source = {}) {
  return {"write " + name,
          [=](int folder, int from) {
            const int out = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (out < 0) return -1;
            int result = writeAll(out, text.data(), text.size());
            char buffer[1 << 16];
            for (ssize_t got = 0; result == 0 && from >= 0 && (got = ::read(from, buffer, sizeof buffer)) != 0;) {
              result = got < 0 ? -1 : writeAll(out, buffer, static_cast<std::size_t>(got));
            }
            return ::close(out) == 0 ? result : -1;
          },
          source};
}

// Runs the steps as the other user: a child process opens `folder` (and each step's source), then
// takes uid and gid 65534 with no supplementary groups, as `setpriv --reuid=65534 --regid=65534
// --clear-groups` would, and works relative to the folder it holds, since a machine whose root
// folder is closed to others (mode 0700) lets that user reach nothing by a path. Gives "" when
// every step was done, otherwise the step that failed and why.
std::string asOtherUser(const fs::path& folder, const std::vector<OtherUserStep>& steps) {
  int report[2];
  if (::pipe(report) != 0) return "cannot make a pipe";
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return "cannot start a process";
  }
  if (child == 0) {
    ::close(report[0]);
    const auto fail = [&](const std::string& what) {
      const std::string text = what + ": " + std::strerror(errno);
      (void)writeAll(report[1], text.data(), text.size());
      ::_exit(1);
    };
    const int held = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (held < 0) fail("open " + folder.string());
    std::vector<int> sources;
    for (const OtherUserStep& step : steps) {
      sources.push_back(step.source.empty() ? -1 : ::open(step.source.c_str(), O_RDONLY | O_CLOEXEC));
      if (!step.source.empty() && sources.back() < 0) fail("open " + step.source.string());
    }
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherGroup, kOtherGroup, kOtherGroup) != 0 ||
        ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0) {
      fail("take uid 65534");
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (steps[i].act(held, sources[i]) != 0) fail(steps[i].what);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  std::string failure;
  char buffer[256];
  for (ssize_t got = 0; (got = ::read(report[0], buffer, sizeof buffer)) > 0;) failure.append(buffer, static_cast<std::size_t>(got));
  ::close(report[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (failure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) failure = "the other user's process failed";
  return failure;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeText(const fs::path& path, const std::string& text) {
  test::writeFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// An entry as lstat sees it (a link never followed). A write, a change of mode or owner, or another
// entry put in its place changes one of these; a small file's bytes are kept as well.
struct EntryFacts {
  mode_t mode = 0;  // type and permissions
  uid_t owner = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  std::vector<std::uint8_t> bytes;
  std::string linkTarget;
  bool operator==(const EntryFacts&) const = default;
};

void PrintTo(const EntryFacts& facts, std::ostream* out) {
  *out << "mode " << std::oct << facts.mode << std::dec << ", owner " << facts.owner << ", inode " << facts.inode
       << ", " << facts.size << " bytes, changed at " << facts.changedNs << " ns";
  if (!facts.linkTarget.empty()) *out << ", link to '" << facts.linkTarget << "'";
}

std::int64_t nanoseconds(const timespec& time) { return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

// Everything under a path, by its path below it ("" for the path itself); a FIFO is never opened.
using TreeFacts = std::map<std::string, EntryFacts>;

void addFacts(const fs::path& root, const fs::path& below, TreeFacts& facts) {
  constexpr off_t kBytesKeptUpTo = 1 << 20;
  const fs::path path = below.empty() ? root : root / below;
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return;  // gone: missing from the map
  EntryFacts entry;
  entry.mode = status.st_mode;
  entry.owner = status.st_uid;
  entry.inode = status.st_ino;
  entry.size = status.st_size;
  entry.modifiedNs = nanoseconds(status.st_mtim);
  entry.changedNs = nanoseconds(status.st_ctim);
  if (S_ISREG(status.st_mode) && status.st_size <= kBytesKeptUpTo) entry.bytes = test::readFileBytes(path);
  if (S_ISLNK(status.st_mode)) entry.linkTarget = fs::read_symlink(path).string();
  facts[below.string()] = std::move(entry);
  if (S_ISDIR(status.st_mode)) {
    for (const auto& inside : fs::directory_iterator(path)) addFacts(root, below / inside.path().filename(), facts);
  }
}

TreeFacts factsOf(const fs::path& root) {
  TreeFacts facts;
  addFacts(root, {}, facts);
  return facts;
}

void makeSharedFolder(const fs::path& folder, bool sticky) {
  fs::create_directory(folder);
  fs::permissions(folder, sticky ? fs::perms(01777) : fs::perms(0777));
}

// A folder of the superuser's own, private, shaped like a run's folder whose lock nobody holds: a
// run that followed a link to it would take it for a leftover of its own and empty it.
void makeVictimFolder(const fs::path& folder, const fs::path& preparedData, const fs::path& record) {
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_all);
  writeText(folder / "lock", "");
  fs::copy_file(preparedData, folder / "prepared.dat");
  fs::copy_file(record, folder / "journal-record");
  writeText(folder / "savings.txt", "the superuser's own notes\n");
}

// Game files large enough that an in-place run lasts long enough to be stopped while it writes.
void writeLargeRelease(const fs::path& image) {
  test::SyntheticImageOptions options;
  for (std::size_t i = 1; i < kGameFileCount; ++i) {
    if (isMovedGameFile(i)) options.sizes[i] = 120 * 1024;
  }
  test::writeSyntheticImage(image, options);
}

// The last game file changes too: a run stopped among its writes has not written everything.
void writeLargePatch(const fs::path& patch) {
  test::PatchFileBuilder::withOneChange()
      .entry(patchEntryForGameFile(1143), test::wholeFileEntry(120 * 1024, {{0, {'z'}}}))
      .writeTo(patch);
}

class SecondUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as a second user (uid 65534) needs the superuser";
    makeSharedFolder(shared, true);
    const std::string failure = asOtherUser(shared, {makeFile("probe", "")});
    if (!failure.empty()) GTEST_SKIP() << "cannot act as uid 65534 in " << shared << ": " << failure;
    struct stat probe {};
    ASSERT_EQ(::lstat((shared / "probe").c_str(), &probe), 0);
    ASSERT_EQ(probe.st_uid, kOtherUser) << "the other user's files are theirs";
    fs::remove(shared / "probe");
    test::PatchFileBuilder::withOneChange().writeTo(smallPatch);
  }

  // Starts an in-place run and kills it once it has begun to write the image: sectors 916 to 948
  // are cleared early and sector 22 last, so its journal still has pieces to finish.
  void killInPlaceRunMidWrite(const fs::path& image, const fs::path& patch) const {
    const SectorBytes uncleared = test::readRawSectorAt(image, kClearedFirstSector);
    const fs::path output = dir.file("killed-run.txt");
    // Paused before its fourth write to the image: the third clears sector 916.
    const fs::path mark = dir.file("paused");
    test::ChildProcess run({PAUSED_CLI_PATH, "apply", image.string(), patch.string(), "--in-place"}, output,
                           test::pausedAt("write", 4, image.string(), mark));
    ASSERT_TRUE(test::waitForPause(run, mark, std::chrono::seconds(60))) << readText(output);
    ASSERT_NE(test::readRawSectorAt(image, kClearedFirstSector), uncleared) << "paused before sector 916 was cleared";
    run.signal(SIGKILL);
    ASSERT_EQ(run.wait(), kExitKilled) << readText(output);
  }

  // An in-place run on another image, which sweeps the temporary folder for leftovers first.
  void patchAFreshImageInPlace() const {
    const fs::path fresh = dir.file("fresh.bin");
    fs::remove(fresh);
    test::writeSyntheticImage(fresh);
    const CommandResult run = test::runCli("apply " + quoted(fresh) + " " + quoted(smallPatch) + " --in-place");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(test::runCli("verify " + quoted(fresh)).exitCode, 0);
  }

  test::TempDir dir;
  fs::path shared = dir.file("shared");  // the temporary folder every user may write, like /tmp
  fs::path smallPatch = dir.file("small.qpf");
  test::ScopedEnvironment temporaryFolder{"TMPDIR", shared.string()};
  test::ScopedEnvironment stateHome{"XDG_STATE_HOME", dir.file("state").string()};
};

// The killed run's folder is gone from the shared temporary folder (a clean at boot), and the other
// user puts something of their making at its name. The journal names that path: the next run
// refuses, and neither reads nor removes what it finds there, nor does the sweep of any other run.
TEST_F(SecondUser, WhatIsPutAtAKilledRunsFolderNameIsNeitherUsedNorRemoved) {
  const fs::path image = dir.file("image.bin");
  const fs::path patch = dir.file("patch.qpf");
  writeLargeRelease(image);
  writeLargePatch(patch);
  const fs::path expected = dir.file("expected.bin");
  writeLargeRelease(expected);
  ASSERT_EQ(test::runCli("apply " + quoted(expected) + " " + quoted(patch)).exitCode, 0);
  const test::FileDigest whole = test::digestFile(expected);

  ASSERT_NO_FATAL_FAILURE(killInPlaceRunMidWrite(image, patch));
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(shared)) left.push_back(entry.path());
  ASSERT_EQ(left.size(), 1u) << "the killed run's folder, and nothing else";
  const fs::path runFolder = left.front();
  const std::string name = runFolder.filename().string();
  ASSERT_TRUE(name.starts_with("QARNE")) << runFolder;
  const test::FileDigest interrupted = test::digestFile(image);

  // Taken out of the temporary folder as a clean at boot would, but kept, to finish the run with
  // at the end; a link to it is the one thing that then tells it from the real folder.
  const fs::path setAside = dir.file("set-aside");
  fs::rename(runFolder, setAside);
  const fs::path victim = dir.file("victim");
  makeVictimFolder(victim, setAside / "prepared.dat", setAside / "journal-record");

  // The other user can make the same prepared data from their own copy of the release and the
  // patch; here its bytes are copied from the real ones.
  const auto plantedFolder = [&](mode_t mode) {
    return std::vector<OtherUserStep>{makeFolder(name, mode), makeFile(name + "/lock", ""),
                                      makeFile(name + "/prepared.dat", "", setAside / "prepared.dat"),
                                      makeFile(name + "/journal-record", "", setAside / "journal-record")};
  };
  struct Plant {
    const char* what;
    std::vector<OtherUserStep> steps;
  };
  for (const Plant& plant : {
           Plant{"a link to a private folder of the superuser's", {makeLink(name, victim)}},
           Plant{"a link to the killed run's own folder, moved away", {makeLink(name, setAside)}},
           Plant{"a folder open to all holding the same prepared data", plantedFolder(0777)},
           Plant{"a private folder holding the same prepared data", plantedFolder(0700)},
       }) {
    SCOPED_TRACE(plant.what);
    const std::string failure = asOtherUser(shared, plant.steps);
    ASSERT_EQ(failure, "");
    const TreeFacts victimBefore = factsOf(victim);
    const TreeFacts setAsideBefore = factsOf(setAside);
    const TreeFacts plantBefore = factsOf(runFolder);

    const CommandResult next = test::runCli("apply --in-place " + quoted(image) + " " + quoted(patch));
    EXPECT_EQ(next.exitCode, kExitRefused) << next.output;
    EXPECT_NE(next.output.find("cannot be trusted"), std::string::npos) << next.output;
    EXPECT_EQ(test::digestFile(image), interrupted) << "nothing of it reached the image";
    ASSERT_NO_FATAL_FAILURE(patchAFreshImageInPlace());

    EXPECT_EQ(factsOf(victim), victimBefore);
    EXPECT_EQ(factsOf(setAside), setAsideBefore);
    EXPECT_EQ(factsOf(runFolder), plantBefore);
    fs::remove_all(runFolder);  // a link goes, never what it names
  }

  // The run's own folder back at its name, but opened to all (a careless clean-up's chmod): the
  // other user may have changed anything in it meanwhile.
  fs::rename(setAside, runFolder);
  fs::permissions(runFolder, fs::perms(0777));
  const CommandResult opened = test::runCli("apply --in-place " + quoted(image) + " " + quoted(patch));
  EXPECT_EQ(opened.exitCode, kExitRefused) << opened.output;
  EXPECT_NE(opened.output.find("cannot be trusted"), std::string::npos) << opened.output;
  EXPECT_EQ(test::digestFile(image), interrupted);

  // Closed again: the refusals left the folder and the journal fit to finish the run.
  fs::permissions(runFolder, fs::perms::owner_all);
  const CommandResult finish = test::runCli("apply --in-place " + quoted(image) + " " + quoted(patch));
  EXPECT_EQ(finish.exitCode, 0) << finish.output;
  EXPECT_NE(finish.output.find("That run is now finished"), std::string::npos) << finish.output;
  EXPECT_EQ(test::digestFile(image), whole);
  EXPECT_TRUE(fs::is_empty(shared));
}

// Folders named like a run's, a link, a FIFO and a file, all the other user's, in the temporary
// folder: an in-place run goes on beside them and leaves every one as it was. Without the sticky bit
// the kernel's protection of links in such folders (fs.protected_symlinks) does not apply, so only
// the run's own refusal to follow a link keeps it out of the folder the link names.
TEST_F(SecondUser, TheOtherUsersThingsInTheTemporaryFolderAreLeftAsTheyAre) {
  const fs::path victim = dir.file("victim");
  writeText(dir.file("data"), "prepared by nobody");
  writeText(dir.file("record"), "not a record");
  makeVictimFolder(victim, dir.file("data"), dir.file("record"));

  struct Plant {
    std::string name;
    std::vector<OtherUserStep> steps;
  };
  const std::vector<Plant> plants{
      {"QARNEprivate", {makeFolder("QARNEprivate", 0700), makeFile("QARNEprivate/lock", "")}},
      {"QARNEreadable",
       {makeFolder("QARNEreadable", 0755), makeFile("QARNEreadable/lock", ""),
        makeFile("QARNEreadable/prepared.dat", "data")}},
      {"QARNEopen", {makeFolder("QARNEopen", 0777), makeFile("QARNEopen/lock", "")}},
      {"QARNElink", {makeLink("QARNElink", victim)}},
      {"QARNEfifo", {makeFifo("QARNEfifo")}},
      {"QARNEfile", {makeFile("QARNEfile", "not a folder")}},
  };
  for (const bool sticky : {true, false}) {
    SCOPED_TRACE(sticky ? "a temporary folder with the sticky bit, like /tmp" : "one without the sticky bit");
    const fs::path folder = dir.file(sticky ? "sticky" : "open");
    makeSharedFolder(folder, sticky);
    test::ScopedEnvironment temporary("TMPDIR", folder.string());
    for (const Plant& plant : plants) ASSERT_EQ(asOtherUser(folder, plant.steps), "") << plant.name;
    const TreeFacts victimBefore = factsOf(victim);
    std::map<std::string, TreeFacts> before;
    for (const Plant& plant : plants) before[plant.name] = factsOf(folder / plant.name);

    ASSERT_NO_FATAL_FAILURE(patchAFreshImageInPlace());

    for (const Plant& plant : plants) {
      SCOPED_TRACE(plant.name);
      EXPECT_EQ(factsOf(folder / plant.name), before[plant.name]);
    }
    EXPECT_EQ(factsOf(victim), victimBefore);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, plants.size()) << "the run's own folder is gone, and only it";
  }
}

// In a folder every user may write (sticky, like /tmp) that holds the image, the patch and the
// patch being made, the other user makes names like the leftovers of killed runs: a file of theirs,
// a FIFO, and a link to a file of the superuser's. Each command goes on, says it passed over the
// file, and leaves the file, the FIFO and the linked file as they were.
TEST_F(SecondUser, NamesLikeALeftoverOfAnotherUsersArePassedOver) {
  const fs::path folder = dir.file("public");
  makeSharedFolder(folder, true);
  const fs::path image = folder / "image.bin";
  const fs::path patch = folder / "patch.qpf";
  const fs::path out = folder / "out.qpf";
  fs::copy_file(smallPatch, patch);
  const fs::path linked = dir.file("linked.txt");
  writeText(linked, "the superuser's file\n");

  const fs::path original = dir.file("original");
  const fs::path translated = dir.file("translated");
  const fs::path readme = dir.file("README.PDF");
  test::writeSyntheticImage(dir.file("release.bin"));
  ASSERT_EQ(test::runCli("extract " + quoted(dir.file("release.bin")) + " " + quoted(original)).exitCode, 0);
  fs::copy(original, translated);
  writeText(translated / "0001.bin", "A translated line of dialogue.");
  writeText(readme, "%PDF-1.4 notes");

  struct Command {
    const char* what;
    std::string leftoverPrefix;
    std::function<void()> prepare;
    std::string arguments;
  };
  for (const Command& command : {
           Command{"apply", ReplacementCopy::namePrefix(image),
                   [&] {
                     fs::remove(image);
                     test::writeSyntheticImage(image);
                   },
                   "apply " + quoted(image) + " " + quoted(patch)},
           Command{"make-patch", "." + out.filename().string() + ".partial-", [&] { fs::remove(out); },
                   "make-patch " + quoted(original) + " " + quoted(translated) + " -o " + quoted(out) + " --readme " +
                       quoted(readme) + " --version 1"},
       }) {
    SCOPED_TRACE(command.what);
    command.prepare();
    const std::string file = command.leftoverPrefix + "AAAAAA";
    const std::string fifo = command.leftoverPrefix + "BBBBBB";
    const std::string link = command.leftoverPrefix + "CCCCCC";
    ASSERT_EQ(asOtherUser(folder, {makeFile(file, "the other user's"), makeFifo(fifo), makeLink(link, linked)}), "");
    const TreeFacts fileBefore = factsOf(folder / file);
    const TreeFacts fifoBefore = factsOf(folder / fifo);
    const TreeFacts linkedBefore = factsOf(linked);

    const CommandResult run = test::runCli(command.arguments);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Passed over '" + (folder / file).string() +
                              "', named like a leftover of an interrupted run: "),
              std::string::npos)
        << run.output;
    EXPECT_EQ(factsOf(folder / file), fileBefore);
    EXPECT_EQ(factsOf(folder / fifo), fifoBefore);
    EXPECT_EQ(factsOf(linked), linkedBefore);
    for (const std::string& name : {file, fifo, link}) fs::remove(folder / name);
  }
  EXPECT_EQ(test::runCli("verify " + quoted(image)).exitCode, 0);
  EXPECT_EQ(test::runCli("info " + quoted(out)).exitCode, 0);
}

}  // namespace
}  // namespace quill
