/*
 * Copies and compares sparse files by their data ranges, found with SEEK_DATA and SEEK_HOLE, so a
 * mostly empty image is restored and checked without reading its holes. dataRanges lists a file's
 * ranges once. copySparse rebuilds another file from those ranges and the source length.
 * sameContents compares two files over both files' ranges. Holes and reads past the end both count
 * as zeros, and any failed system call throws std::system_error carrying errno.
 */
#include "sparse_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace quill::fuzz {
namespace {

// Reads errno, so it must be called right after the failing call, before anything else can change
// errno.
[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Closes its descriptor on destruction. Copying is deleted so that exactly one object closes each
// descriptor.
class Descriptor {
 public:
  Descriptor(const std::filesystem::path& path, int flags, mode_t mode = 0)
      : fd_(::open(path.c_str(), flags | O_CLOEXEC, mode)) {
    if (fd_ < 0) fail("open " + path.string());
  }
  ~Descriptor() { ::close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::uint64_t lengthOf(int fd) {
  // This moves the file offset, which is harmless: every read and write here goes through pread,
  // pwrite or explicit offsets.
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) fail("seek to the end");
  return static_cast<std::uint64_t>(end);
}

std::vector<ByteRange> rangesOf(int fd) {
  std::vector<ByteRange> ranges;
  const std::uint64_t length = lengthOf(fd);
  std::uint64_t at = 0;
  while (at < length) {
    const off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0) {
      // ENXIO means no data lies at or after at, so the rest of the file is a trailing hole.
      if (errno == ENXIO) break;  // no data after `at`
      fail("seek to data");
    }
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0) fail("seek to a hole");
    // Ranges are half-open [data, hole). The file's end counts as a hole, so the last range ends
    // at the length; for example, data from 4096 to 8192 gives {4096, 8192}, and the search
    // resumes at 8192.
    ranges.push_back({static_cast<std::uint64_t>(data), static_cast<std::uint64_t>(hole)});
    at = static_cast<std::uint64_t>(hole);
  }
  return ranges;
}

void preadAll(int fd, std::uint8_t* out, std::size_t count, std::uint64_t offset) {
  while (count > 0) {
    const ssize_t n = ::pread(fd, out, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("read");
    // A read past the end fills the rest with zeros, so a shorter file compares as if zero-padded.
    if (n == 0) {  // past the end: zeros, as a hole reads
      std::memset(out, 0, count);
      return;
    }
    out += n;
    count -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
}

void copyRange(int in, int out, ByteRange range) {
  loff_t inAt = static_cast<loff_t>(range.begin);
  loff_t outAt = inAt;
  std::uint64_t left = range.end - range.begin;
  while (left > 0) {
    // copy_file_range advances inAt and outAt itself, so after a stop they mark where the manual
    // copy resumes.
    const ssize_t n = ::copy_file_range(in, &inAt, out, &outAt, left, 0);
    if (n > 0) {
      left -= static_cast<std::uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A zero return or one of these errors ends the fast path without failing; the loop below
    // copies whatever is left.
    if (n == 0 || errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) break;
    fail("copy_file_range");
  }
  if (left == 0) return;
  // Whatever copy_file_range left (another file system, an old kernel), copied by hand.
  std::vector<std::uint8_t> buffer(1 << 20);
  while (left > 0) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    preadAll(in, buffer.data(), piece, static_cast<std::uint64_t>(inAt));
    for (std::size_t done = 0; done < piece;) {
      const ssize_t n = ::pwrite(out, buffer.data() + done, piece - done, outAt + static_cast<loff_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("write");
      done += static_cast<std::size_t>(n);
    }
    inAt += static_cast<loff_t>(piece);
    outAt += static_cast<loff_t>(piece);
    left -= piece;
  }
}

bool sameRange(int a, int b, ByteRange range, std::vector<std::uint8_t>& bufferA,
               std::vector<std::uint8_t>& bufferB) {
  for (std::uint64_t at = range.begin; at < range.end;) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(range.end - at, bufferA.size()));
    preadAll(a, bufferA.data(), piece, at);
    preadAll(b, bufferB.data(), piece, at);
    if (std::memcmp(bufferA.data(), bufferB.data(), piece) != 0) return false;
    at += piece;
  }
  return true;
}

}  // namespace

std::vector<ByteRange> dataRanges(const std::filesystem::path& path) {
  const Descriptor file(path, O_RDONLY);
  return rangesOf(file.get());
}

void copySparse(const std::filesystem::path& from, const std::vector<ByteRange>& fromData,
                std::uint64_t fromLength, const std::filesystem::path& to) {
  // Removed first because O_EXCL refuses an existing file.
  std::filesystem::remove(to);
  const Descriptor in(from, O_RDONLY);
  const Descriptor out(to, O_WRONLY | O_CREAT | O_EXCL, 0600);
  for (const ByteRange& range : fromData) copyRange(in.get(), out.get(), range);
  // Setting the length restores the trailing hole. Without this the copy would end at its last
  // data byte.
  if (::ftruncate(out.get(), static_cast<off_t>(fromLength)) != 0) fail("truncate " + to.string());
}

bool sameContents(const std::filesystem::path& a, const std::vector<ByteRange>& aData,
                  const std::filesystem::path& b) {
  const Descriptor fileA(a, O_RDONLY);
  const Descriptor fileB(b, O_RDONLY);
  // Files of different lengths differ, whatever their data.
  if (lengthOf(fileA.get()) != lengthOf(fileB.get())) return false;
  std::vector<std::uint8_t> bufferA(1 << 20);
  std::vector<std::uint8_t> bufferB(1 << 20);
  // Walking a's ranges and then b's covers every byte that is data in either file. A byte that is
  // a hole in both reads as zero in both and needs no check.
  for (const auto& ranges : {aData, rangesOf(fileB.get())}) {
    for (const ByteRange& range : ranges) {
      if (!sameRange(fileA.get(), fileB.get(), range, bufferA, bufferB)) return false;
    }
  }
  return true;
}

}  // namespace quill::fuzz
