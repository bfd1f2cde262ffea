/*
 * Builds Windows security attributes that let only the current user into a folder or file. It
 * reads the user's SID from the process token, puts it into a security descriptor string, and
 * converts that into a descriptor this object owns. Any failure becomes a FileError about creating
 * the folder at the given path. It also makes short name suffixes from the clock, the process id
 * and a counter.
 */
#include "platform/win32/private_security.h"

#include <sddl.h>

#include <atomic>
#include <vector>

#include "platform/file_error.h"
#include "platform/win32/system_error.h"

namespace quill::platform::win32 {
namespace {

// Deleter so that a token HANDLE held in a unique_ptr<void> is closed on every exit, including the
// throws that follow.
struct CloseHandle {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};

// The current user's SID in its text form (S-1-5-21-...).
std::wstring currentUserSid(const std::filesystem::path& forPath) {
  HANDLE rawToken = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &rawToken)) {
    throw FileError("create the folder", forPath, lastErrno());
  }
  std::unique_ptr<void, CloseHandle> token(rawToken);
  // Asked with no buffer, the first query fails but sets size to the bytes TokenUser needs; its
  // result is not checked, and the second call's failure is the one reported.
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    throw FileError("create the folder", forPath, lastErrno());
  }
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    throw FileError("create the folder", forPath, lastErrno());
  }
  // The text is copied out before LocalFree, because ConvertSidToStringSidW allocates it with
  // LocalAlloc.
  std::wstring sid(text);
  ::LocalFree(text);
  return sid;
}

}  // namespace

PrivateSecurity::PrivateSecurity(const std::filesystem::path& forPath) {
  // Protected (no inherited entries); full access for the user, inherited by files and folders inside.
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + currentUserSid(forPath) + L")";
  void* descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    throw FileError("create the folder", forPath, lastErrno());
  }
  descriptor_.reset(descriptor);
  // attributes_ points into descriptor_, so the pointer attributes() gives is valid only while
  // this object lives; handles made with it are not inherited by child processes.
  attributes_.nLength = sizeof(attributes_);
  attributes_.lpSecurityDescriptor = descriptor_.get();
  attributes_.bInheritHandle = FALSE;
}

std::wstring uniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  const unsigned long long mixed = (static_cast<unsigned long long>(now.QuadPart) * 0x9E3779B97F4A7C15ull) ^
                                   (static_cast<unsigned long long>(::GetCurrentProcessId()) << 20) ^ counter++;
  constexpr wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Minus one for the terminating null, leaving 62 letters.
  constexpr unsigned kLetterCount = sizeof(kLetters) / sizeof(kLetters[0]) - 1;
  std::wstring suffix;
  unsigned long long rest = mixed;
  // Six base-62 digits, lowest first: mixed = 63 gives B, B, then A four times.
  for (int i = 0; i < 6; ++i) {
    suffix += kLetters[rest % kLetterCount];
    rest /= kLetterCount;
  }
  return suffix;
}

}  // namespace quill::platform::win32
