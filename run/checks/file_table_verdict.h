#pragma once
// The one judgement of the game's file table against the image that holds it: every check, the
// run, verify and extract ask this function, so they cannot disagree about a table.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "run/disc/game_file_table.h"
#include "run/checks/release_checks.h"

namespace quill {

// Whose table is judged. The release's files may name the same or overlapping sectors (one file
// under two numbers): a run only reads them, each from its own place. In a table a run wrote,
// every moved file has sectors of its own, and no moved file shares one with a file that stays
// in place; the files that stay keep whatever they shared in the release.
enum class FileTableOrigin { Release, Written };

// Sector 22 tells them apart: once a run has patched an image, its root directory lists README.PDF.
FileTableOrigin fileTableOriginOf(const RootDirectoryData& rootDirectory);

enum class FileTableFaultKind {
  NegativeSize,   // a size below zero: no release holds one
  PastImageEnd,   // the file's sectors reach past the last sector of the image
  Unaddressable,  // the file's sectors reach past the last sector a header can address
  Overlap,        // two files share a sector where the table's origin forbids it
};

struct FileTableFault {
  FileTableFaultKind kind;
  std::size_t file;   // the file at fault (for an overlap, the one that starts later)
  std::size_t other;  // for an overlap, the file it overlaps; otherwise the same as `file`
  std::string text;   // "file 12 has a negative size (-4)"
};

struct FileTableVerdict {
  std::vector<FileTableFault> faults;  // in file order, overlaps last
  // One past the last sector that the fixed areas (up to sector 948) and every file with a
  // size occupy: the image must hold at least this many sectors.
  std::uint64_t reach = 0;

  bool sound() const { return faults.empty(); }
  bool cutShort(std::uint64_t imageSectors) const { return imageSectors < reach; }
  // A fault of the table itself (a negative size, an overlap, an unaddressable sector), as
  // opposed to an image that ends too early for a sound table.
  bool damaged() const;
  // The one sentence every command gives for this table (empty for a sound table in an image
  // long enough): the first fault of the table itself, else "it is cut short: it holds 949
  // sectors, but the game's files reach sector 278000".
  std::string problem(std::uint64_t imageSectors) const;
  // "it holds 949 sectors, but the game's files reach sector 278000"
  std::string shortfall(std::uint64_t imageSectors) const;
};

// Judges `table` as it stands in an image of `imageSectors` whole sectors.
FileTableVerdict judgeFileTable(const GameFileTable& table, std::uint64_t imageSectors, FileTableOrigin origin);

}  // namespace quill
