// Drops the named files' pages from the page cache, so that the next program to read them reads
// them from the disk: the whole-run benchmark's cold figures, without root (posix_fadvise with
// POSIX_FADV_DONTNEED instead of drop_caches). Only clean pages can be dropped, so each file's
// data is synced first.
//   evict-page-cache FILE...

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

class Descriptor {
 public:
  explicit Descriptor(const char* path) : fd_(::open(path, O_RDONLY | O_CLOEXEC)) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Gives the reason the file's pages could not be dropped, or nullptr.
const char* evict(const char* path) {
  const Descriptor file(path);
  if (file.get() < 0) return std::strerror(errno);
  if (::fdatasync(file.get()) != 0) return std::strerror(errno);
  // posix_fadvise gives its error as the result, not in errno.
  if (const int error = ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED); error != 0) return std::strerror(error);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: evict-page-cache FILE...\n");
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    if (const char* reason = evict(argv[i])) {
      std::fprintf(stderr, "evict-page-cache: %s: %s\n", argv[i], reason);
      status = 1;
    }
  }
  return status;
}
