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

#include "platform/file.h"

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
  std::uint32_t checksum = 0;  // the sector checksum (CRC-32/CD-ROM-EDC) of the piece's bytes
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

// The journal of this image (the file with its identity, at this path with its links resolved, with
// its fingerprint), if there is one. A journal that names another path or fingerprint is not this
// image's: its file was deleted, and the system gave its identity to a new one. A state folder that cannot be named (no home)
// holds none.
std::optional<FoundJournal> findJournal(ImageFile& image, const std::filesystem::path& imagePath);

// Removes the journals (and their prepared data) whose image is gone: no file at the path they
// name, or another file there. Gives the paths of those images.
std::vector<std::filesystem::path> removeOrphanedJournals();

// Removes the journal and puts the removal on the disk; throws platform::FileError.
void removeJournal(const std::filesystem::path& path);

// The data folders that the journals in the state folder still need.
std::vector<std::filesystem::path> foldersNeededByJournals();

// The data file that holds the journal's pieces, and the length it must have.
std::filesystem::path preparedDataPath(const RunJournal& journal);
std::uint64_t preparedDataLength(const RunJournal& journal);

// Whether every piece of the prepared data is there with its length and checksum.
bool preparedDataIsWhole(const RunJournal& journal);

// "This image was partly patched by a run that was interrupted on 2026-12-13 at 18:05 UTC."
std::string interruptedRunText(const FoundJournal& found);

}  // namespace quill
