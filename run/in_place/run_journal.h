#pragma once
// The journal of an in-place run: a small file, made and put on the disk before the run first
// writes the image and removed once the patched image is on the disk, that names the image, when
// the run began, and the prepared data from which the run writes: the final bytes of every piece
// it writes, each with its checksum. A run that finds the journal of its image knows the image was
// left partly patched, and can finish it by writing the same pieces again.
//
// It lives in the user's state folder, named after the image's identity (device and inode; on
// Windows volume and file index), so that the next run finds it whatever name the image is given
// and even when the image's own folder cannot be written.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/content_digest.h"
#include "platform/file.h"
#include "platform/private_folder.h"

namespace quill {

// The file in the run's data folder that holds every prepared piece, one after another.
inline constexpr const char* kPreparedDataName = "prepared.dat";

// One write of the run, prepared: what it is, where its user data lie in the data file, where it
// goes, and how it is cut into sectors.
struct PreparedPiece {
  std::string name;  // what the piece is ("readme", "0012.bin"): letters, digits, '-' and '.'
  std::uint32_t firstSector = 0;
  std::uint64_t offset = 0;  // in the data file: each piece starts where the one before it ends
  std::uint64_t length = 0;
  // The SHA-256 of the piece's bytes: a piece changed on the disk cannot keep it.
  platform::Sha256Digest digest{};
  // Every sector is a record of its own (submode 0x89), as for the cleared sectors; otherwise only
  // the last sector ends the record.
  bool eachSectorEndsARecord = false;
};

struct RunJournal {
  std::filesystem::path imagePath;
  platform::File::Identity image{};
  std::filesystem::path patchPath;  // the patch the run applied
  std::int64_t startedAt = 0;  // seconds since 1970-01-01 UTC
  // The checksum of sectors 0 to 21, which no run writes: a file that took the image's place is
  // told from it even when the system gave it the image's identity.
  std::uint32_t fingerprint = 0;
  std::filesystem::path dataFolder;
  // The data folder's own identity: a folder found later at its path is trusted only with it.
  platform::File::Identity dataFolderIdentity{};
  std::vector<PreparedPiece> pieces;
};

class ImageFile;
// The checksum of the image's sectors 0 to 21 (what a file holds of them).
std::uint32_t imageFingerprint(ImageFile& image);

// A journal found for an image: its file, and what it says (nothing when it cannot be read).
struct FoundJournal {
  std::filesystem::path path;
  std::optional<RunJournal> journal;
  // Every piece it names is on the image already, byte for byte: the run wrote all of it (it was
  // stopped after its last write, or its journal could not be removed), so the image is not
  // partly patched and the journal tells nothing more.
  bool finished = false;
};

// Where the journal of the image with this identity lives.
std::filesystem::path journalPath(const platform::File::Identity& image);

// Makes the state folder when needed, creates the journal exclusively, and puts it and its
// folder's entry on the disk. Gives its path; throws platform::FileError.
std::filesystem::path writeJournal(const RunJournal& journal);

// The journal of this image, found by its identity (the file it is, whatever its name now: moved,
// renamed or given a second name) and the fingerprint of sectors no run writes. A journal that
// names another fingerprint is not this image's: its file was deleted, and the system gave its
// identity to a new one. A state folder that cannot be named (no home) holds none.
std::optional<FoundJournal> findJournal(ImageFile& image);

// Removes the journal and puts the removal on the disk; throws platform::FileError.
void removeJournal(const std::filesystem::path& path);

// Whether the journal at this path is a readable journal that needs the data folder of this
// identity: a run's sweep of leftovers asks it of each folder's own record.
bool journalNeedsFolder(const std::filesystem::path& journal, const platform::File::Identity& folder);

// One line for each journal in the state folder whose image is not at the path it names any more
// (moved to another drive, on a drive not mounted, restored from a copy, deleted), but that of
// `current`: such a journal is kept, with its prepared data, until its image is found or the user
// deletes it.
std::vector<std::string> keptJournalLines(const platform::File::Identity& current);

// The length the journal's data file must have.
std::uint64_t preparedDataLength(const RunJournal& journal);

// Whether every piece of the prepared data in the journal's folder (opened and checked with
// RunFolder::openRecorded) is there with its length and digest.
bool preparedDataIsWhole(const RunJournal& journal, platform::PrivateFolder& folder);

// "This image was partly patched by a run that was interrupted on 2026-12-13 at 18:05 UTC."
std::string interruptedRunText(const FoundJournal& found);

}  // namespace quill
