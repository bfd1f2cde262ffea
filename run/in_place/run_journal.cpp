/*
 * Writes, reads and checks the journal of an in-place run: a text file of keyed lines in the state
 * folder, named after the image's device and inode in hexadecimal. journalText writes a version
 * line, hex-encoded paths, identities and one line for each piece, then seals the body with an
 * "end" line that holds its checksum. parseJournal accepts a text only when that checksum matches,
 * the version line is the current one and the pieces follow one another from offset zero.
 * findJournal looks up the journal for an image's identity, then checks the recorded identity and
 * the fingerprint, and marks the journal finished when every piece's SHA-256 already matches the
 * image. The remaining functions check the prepared data file against the same digests, answer the
 * leftover sweep, and turn journals into the lines and messages shown to the user.
 */
#include "run/in_place/run_journal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>
#include <sstream>

#include "image/image_file.h"
#include "image/sector_checksum.h"
#include "run/disc/disc_layout.h"
#include "platform/folders.h"
#include "platform/path_text.h"

namespace quill {
namespace {

// Version 3 records the data folder's identity and each piece's SHA-256; a journal of another
// version is not followed.
constexpr const char* kFirstLine = "quillmere in-place run journal 3";
constexpr const char* kJournalSuffix = ".journal";
// A journal names about 1160 pieces in a few dozen bytes each: anything far larger is not ours.
constexpr std::uint64_t kMaxJournalSize = 1024 * 1024;
constexpr std::size_t kReadPiece = 1024 * 1024;

// Paths go in as hexadecimal digits of their UTF-8 text: any byte, a line break included, survives.
std::string hexText(const std::string& text) {
  // Each byte becomes two lowercase digits, high half first. A line break (byte 10) becomes "0a",
  // so the value holds no space or newline that could split the line-based parse.
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : text) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 0xF];
  }
  return hex;
}

std::optional<std::string> fromHexText(const std::string& hex) {
  // An odd count of digits cannot be whole bytes, so the text is refused.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string text;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    if (std::sscanf(hex.substr(i, 2).c_str(), "%2x", &value) != 1) return std::nullopt;
    text += static_cast<char>(value);
  }
  return text;
}

// Piece names are read from the journal file, so only 1 to 63 characters of lowercase letters,
// digits, '-' and '.' pass. A name may not start with '.', which excludes "." and "..".
bool isSafePieceName(const std::string& name) {
  return !name.empty() && name.size() < 64 && name.front() != '.' &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
         });
}

std::uint32_t textChecksum(const std::string& text) {
  return sectorChecksum(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string journalText(const RunJournal& journal) {
  std::ostringstream out;
  // The version line must match exactly on reading, so a journal of another version is refused as
  // a whole.
  out << kFirstLine << '\n';
  out << "image " << hexText(platform::pathText(journal.imagePath)) << '\n';
  out << "patch " << hexText(platform::pathText(journal.patchPath)) << '\n';
  out << "identity " << journal.image.device << ' ' << journal.image.inode << '\n';
  out << "started " << journal.startedAt << '\n';
  out << "fingerprint " << journal.fingerprint << '\n';
  out << "data " << hexText(platform::pathText(journal.dataFolder)) << '\n';
  out << "data-identity " << journal.dataFolderIdentity.device << ' ' << journal.dataFolderIdentity.inode << '\n';
  // One line for each piece, in data-file order: name, first sector, offset, length, digest text,
  // and "records" or "run".
  for (const PreparedPiece& piece : journal.pieces) {
    out << "piece " << piece.name << ' ' << piece.firstSector << ' ' << piece.offset << ' ' << piece.length << ' '
        << platform::digestText(piece.digest) << ' ' << (piece.eachSectorEndsARecord ? "records" : "run") << '\n';
  }
  std::string text = out.str();
  // The checksum covers every byte before "end ", the newline of the last piece line included.
  // parseJournal takes the same span as its body.
  return text + "end " + std::to_string(textChecksum(text)) + "\n";
}

// Nothing when the text is not a whole journal: cut short, changed, or not one at all.
std::optional<RunJournal> parseJournal(const std::string& text) {
  // The seal is the last "end " in the text. Piece names and hex paths hold no spaces, so that
  // string cannot occur earlier as a separate field.
  const std::size_t endLine = text.rfind("end ");
  if (endLine == std::string::npos || text.empty() || text.back() != '\n') return std::nullopt;
  const std::string body = text.substr(0, endLine);
  // The tail must be exactly "end <checksum>\n". A journal cut short, a changed byte in the body,
  // or extra bytes after the end line all give nothing.
  if (text.substr(endLine) != "end " + std::to_string(textChecksum(body)) + "\n") return std::nullopt;
  std::istringstream in(body);
  std::string line;
  if (!std::getline(in, line) || line != kFirstLine) return std::nullopt;
  RunJournal journal;
  // Only image, data and data-identity lines are required. Missing patch, identity, started or
  // fingerprint lines leave those fields at their empty or zero defaults.
  bool hasImage = false, hasData = false, hasDataIdentity = false;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "patch") {
      std::string hex;
      fields >> hex;
      const auto path = fromHexText(hex);
      if (!path) return std::nullopt;
      journal.patchPath = platform::pathFromText(*path);
    } else if (key == "image" || key == "data") {
      std::string hex;
      fields >> hex;
      const auto path = fromHexText(hex);
      if (!path) return std::nullopt;
      (key == "image" ? journal.imagePath : journal.dataFolder) = platform::pathFromText(*path);
      (key == "image" ? hasImage : hasData) = true;
    } else if (key == "identity") {
      fields >> journal.image.device >> journal.image.inode;
    } else if (key == "data-identity") {
      fields >> journal.dataFolderIdentity.device >> journal.dataFolderIdentity.inode;
      hasDataIdentity = true;
    } else if (key == "started") {
      fields >> journal.startedAt;
    } else if (key == "fingerprint") {
      fields >> journal.fingerprint;
    } else if (key == "piece") {
      PreparedPiece piece;
      std::string kind, digest;
      fields >> piece.name >> piece.firstSector >> piece.offset >> piece.length >> digest >> kind;
      const auto parsedDigest = platform::digestFromText(digest);
      // One bad field refuses the whole journal: an unparsable digest, an unsafe name, or a kind
      // other than the two words.
      if (!parsedDigest || !isSafePieceName(piece.name) || (kind != "records" && kind != "run")) return std::nullopt;
      piece.digest = *parsedDigest;
      // The pieces follow one another in the data file, and each lies inside what a disc can address.
      const std::uint64_t expectedOffset =
          journal.pieces.empty() ? 0 : journal.pieces.back().offset + journal.pieces.back().length;
      // firstSector is compared first, so the subtraction that follows cannot wrap. A piece
      // starting at sector S may span at most kMaxSectorNumber + 1 - S sectors of kUserDataSize
      // bytes each.
      if (fields.fail() || piece.offset != expectedOffset || piece.firstSector > kMaxSectorNumber ||
          piece.length > std::uint64_t{kMaxSectorNumber + 1 - piece.firstSector} * kUserDataSize) {
        return std::nullopt;
      }
      piece.eachSectorEndsARecord = kind == "records";
      journal.pieces.push_back(std::move(piece));
    } else {
      return std::nullopt;
    }
    // Catches a missing or non-numeric field on a line of any key, for example an identity line
    // with one number.
    if (fields.fail()) return std::nullopt;
  }
  if (!hasImage || !hasData || !hasDataIdentity || journal.pieces.empty()) return std::nullopt;
  return journal;
}

// Lowercase hexadecimal without leading zeros: 255 gives "ff" and 0 gives "0".
std::string hexNumber(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

// "2026-12-13 at 18:05 UTC", from the days since 1970 (the proleptic Gregorian calendar).
std::string dateText(std::int64_t seconds) {
  const auto time = std::chrono::sys_seconds(std::chrono::seconds(seconds));
  // Flooring to days also handles times before 1970. The remainder after the floor is the time of
  // day, from which hours and minutes are printed.
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss clock(time - day);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u at %02d:%02d UTC", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()));
  return text;
}

}  // namespace

std::filesystem::path journalPath(const platform::File::Identity& image) {
  // Example: device 0x801 and inode 0x1a2b give "image-801-1a2b.journal" in the state folder.
  return platform::stateFolder() /
         platform::pathFromText("image-" + hexNumber(image.device) + "-" + hexNumber(image.inode) + kJournalSuffix);
}

std::filesystem::path writeJournal(const RunJournal& journal) {
  const std::filesystem::path folder = platform::createStateFolder();
  const std::filesystem::path path = journalPath(journal.image);
  const std::string text = journalText(journal);
  // Created exclusively, so an existing journal with this name is never overwritten.
  platform::File file(path, platform::OpenMode::CreateExclusive);
  try {
    file.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // The data is put on the disk before closing. Syncing the folder afterwards makes the new
    // entry itself survive a crash.
    file.syncData();
    file.close();
    platform::syncFolder(folder);
  } catch (const platform::FileError&) {
    // No write of the image has come yet: without its journal the run does not start.
    try {
      // A failed removal is ignored so that the original write error is the one rethrown.
      platform::removeFile(path);
    } catch (const platform::FileError&) {
    }
    throw;
  }
  return path;
}

std::uint32_t imageFingerprint(ImageFile& image) {
  // Room for kRootDirectorySector raw sectors, read from sector 0.
  std::vector<std::uint8_t> bytes(std::size_t{kRootDirectorySector} * kRawSectorSize);
  image.seekToSector(0);
  // Shrunk to what was read, so a shorter file is fingerprinted over the bytes it holds.
  bytes.resize(image.read(bytes));
  return sectorChecksum(bytes);
}

namespace {

// Reads a journal's text, bounded: a journal names about 1160 pieces.
std::optional<RunJournal> readJournal(const std::filesystem::path& path) {
  auto file = platform::File::tryOpen(path, platform::OpenMode::ReadOnly);
  // A file that cannot be opened, or is over 1 MiB, gives nothing without being read.
  if (!file || file->length() > kMaxJournalSize) return std::nullopt;
  std::string text(static_cast<std::size_t>(file->length()), '\0');
  text.resize(file->read(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size())));
  return parseJournal(text);
}

// Whether the image holds every piece of the journal, each compared with its digest. From the
// last piece back: an interrupted run's image differs first where it wrote last.
bool piecesAreOnImage(ImageFile& image, const RunJournal& journal) {
  const std::uint64_t imageLength = image.file().length();
  std::vector<std::uint8_t> buffer(kReadPiece);
  for (auto piece = journal.pieces.rbegin(); piece != journal.pieces.rend(); ++piece) {
    // The piece's span is rounded up to whole raw sectors. If that span ends past the image, the
    // piece cannot be there and the run is not finished.
    const std::uint64_t end = (std::uint64_t{piece->firstSector} + sectorsForBytes(piece->length)) * kRawSectorSize;
    if (end > imageLength) return false;
    image.seekToSector(piece->firstSector);
    platform::Sha256 digest;
    for (std::uint64_t left = piece->length; left > 0;) {
      // Each chunk is the rest of the piece or a full buffer, whichever is smaller.
      const std::span<std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size())));
      image.readUserData(bytes);
      digest.update(bytes);
      left -= bytes.size();
    }
    if (digest.finish() != piece->digest) return false;
  }
  return true;
}

}  // namespace

std::optional<FoundJournal> findJournal(ImageFile& imageFile) {
  const platform::File::Identity image = imageFile.file().identity();
  std::filesystem::path path;
  // journalPath throws when the state folder cannot be named.
  try {
    path = journalPath(image);
  } catch (const platform::FileError&) {
    return std::nullopt;  // no state folder, so no journal
  }
  auto file = platform::File::tryOpen(path, platform::OpenMode::ReadOnly);
  if (!file) {
    // Something that is not a file, or a file we may not read, has the journal's name: the
    // journal cannot be read, but its name says an in-place run of this image began.
    if (!platform::pathExists(path)) return std::nullopt;
    return FoundJournal{path, std::nullopt};
  }
  const std::uint64_t length = file->length();
  // An oversized file is likewise reported as found but unreadable.
  if (length > kMaxJournalSize) return FoundJournal{path, std::nullopt};
  std::string text(static_cast<std::size_t>(length), '\0');
  const std::size_t read = file->read(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  text.resize(read);
  std::optional<RunJournal> journal = parseJournal(text);
  // A journal naming another identity is kept as found but unreadable. Only one with this identity
  // reaches the fingerprint check, and a fingerprint mismatch gives no journal at all.
  if (journal && journal->image != image) journal.reset();
  // Sectors 0 to 21 are the same before, during and after a run: another file that was given the
  // image's identity holds other bytes there.
  if (journal && journal->fingerprint != imageFingerprint(imageFile)) return std::nullopt;
  // finished needs a parsed journal with every piece matching. A damaged journal is never
  // finished.
  const bool finished = journal && piecesAreOnImage(imageFile, *journal);
  return FoundJournal{path, std::move(journal), finished};
}

void removeJournal(const std::filesystem::path& path) {
  platform::removeFile(path);
  // Syncing the parent folder puts the removal itself on the disk.
  platform::syncFolder(path.parent_path());
}

namespace {

// Every readable journal in the state folder, with its path.
std::vector<std::pair<std::filesystem::path, RunJournal>> readableJournals() {
  std::vector<std::pair<std::filesystem::path, RunJournal>> journals;
  const std::filesystem::path state = platform::stateFolder();
  // A missing state folder gives an empty list without trying to list it.
  if (!platform::pathExists(state)) return journals;
  for (const auto& path : platform::filesStartingWith(state, "image-")) {
    // Only names of the form image-*.journal count; other files with the prefix are skipped.
    if (platform::pathText(path.extension()) != kJournalSuffix) continue;
    if (auto journal = readJournal(path)) journals.emplace_back(path, std::move(*journal));
  }
  return journals;
}

}  // namespace

bool journalNeedsFolder(const std::filesystem::path& journal, const platform::File::Identity& folder) {
  const auto read = readJournal(journal);
  // An unreadable journal, or one naming a different data folder, does not need this folder.
  return read && read->dataFolderIdentity == folder;
}

std::vector<std::string> keptJournalLines(const platform::File::Identity& current) {
  std::vector<std::string> lines;
  try {
    for (const auto& [path, journal] : readableJournals()) {
      if (journal.image == current) continue;
      // If the recorded path opens and carries the recorded identity, the image is where the
      // journal says, so no line is given.
      auto image = platform::File::tryOpen(journal.imagePath, platform::OpenMode::ReadOnly);
      if (image && image->identity() == journal.image) continue;
      lines.push_back("Kept the journal '" + platform::pathText(path) + "' of an in-place run interrupted on " +
                      dateText(journal.startedAt) + ": the image it was patching is no longer at '" +
                      platform::pathText(journal.imagePath) +
                      "'. Patch that image again, wherever it is now, to finish the run; delete the journal only if "
                      "that image is gone for good.");
    }
  } catch (const platform::FileError&) {
    // A state folder that cannot be listed: nothing to say of it here.
  }
  return lines;
}

std::uint64_t preparedDataLength(const RunJournal& journal) {
  // Because parsing requires the pieces to be contiguous from zero, the end of the last piece is
  // the total length.
  return journal.pieces.empty() ? 0 : journal.pieces.back().offset + journal.pieces.back().length;
}

bool preparedDataIsWhole(const RunJournal& journal, platform::PrivateFolder& folder) {
  auto file = folder.openFile(kPreparedDataName, platform::OpenMode::ReadOnly);
  // The data file must open and have exactly the journal's total length, neither shorter nor
  // longer.
  if (!file || file->length() != preparedDataLength(journal)) return false;
  std::vector<std::uint8_t> buffer(kReadPiece);
  for (const PreparedPiece& piece : journal.pieces) {
    file->seek(piece.offset);
    platform::Sha256 digest;
    for (std::uint64_t left = piece.length; left > 0;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
      const std::size_t got = file->read(std::span(buffer.data(), want));
      // A zero-byte read means the file ended early, so the data is not whole.
      if (got == 0) return false;
      digest.update(std::span<const std::uint8_t>(buffer.data(), got));
      left -= got;
    }
    if (digest.finish() != piece.digest) return false;
  }
  return true;
}

std::string interruptedRunText(const FoundJournal& found) {
  // With no readable journal the date is unknown, so the message names the journal's path instead.
  if (!found.journal) {
    return "This image was partly patched by a run that was interrupted (its journal '" +
           platform::pathText(found.path) + "' is damaged, so the date is not known).";
  }
  return "This image was partly patched by a run that was interrupted on " + dateText(found.journal->startedAt) + ".";
}

}  // namespace quill
