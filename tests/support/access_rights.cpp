/*
 * Reads and sets a file's Windows security as SDDL text. accessRightsText fetches the owner and
 * access list with GetNamedSecurityInfoW and spells them as a string. setAccessList puts the
 * current user's SID in place of each "%USER%", parses the SDDL into a descriptor and applies only
 * its access list. Each buffer these Windows calls hand back is held by a unique_ptr with
 * LocalFreer, so it is released on return and on throw alike. Failures throw runtime_error naming
 * the path and the Windows error code.
 */
#include "support/access_rights.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace quill::test {
namespace {

// Deleter that lets unique_ptr release the buffers the security calls return, which must be freed
// with LocalFree.
struct LocalFreer {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

// Returned rather than thrown, so callers write `throw failure(...)`; path.string() turns the wide
// path into narrow text.
std::runtime_error failure(const std::string& what, const std::filesystem::path& path, DWORD error) {
  return std::runtime_error(what + " " + path.string() + ": Windows error " + std::to_string(error));
}

std::string currentUserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) throw std::runtime_error("no process token");
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  const BOOL read = ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  ::CloseHandle(token);
  char* text = nullptr;
  if (!read || !::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    throw std::runtime_error("cannot read the user's SID");
  }
  // The return below copies `text` into a std::string before `owned` frees it at scope end.
  const std::unique_ptr<char, LocalFreer> owned(text);
  return text;
}

}  // namespace

std::string accessRightsText(const std::filesystem::path& path) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  const DWORD error = ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                              nullptr, nullptr, &raw);
  if (error != ERROR_SUCCESS) throw failure("cannot read the rights of", path, error);
  const std::unique_ptr<void, LocalFreer> descriptor(raw);
  char* text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorA(
          descriptor.get(), SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr)) {
    throw failure("cannot spell the rights of", path, ::GetLastError());
  }
  const std::unique_ptr<char, LocalFreer> owned(text);
  return text;
}

void setAccessList(const std::filesystem::path& path, std::string dacl) {
  const std::string sid = currentUserSid();
  // The search resumes where the SID was written; a SID string holds no '%', so the inserted text
  // is never matched again.
  for (std::size_t at = dacl.find("%USER%"); at != std::string::npos; at = dacl.find("%USER%", at)) {
    dacl.replace(at, 6, sid);
  }
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(dacl.c_str(), SDDL_REVISION_1, &raw, nullptr)) {
    throw failure("cannot read the SDDL for", path, ::GetLastError());
  }
  const std::unique_ptr<void, LocalFreer> descriptor(raw);
  // Only DACL_SECURITY_INFORMATION is passed, so the file's owner stays as it was.
  if (!::SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.get())) {
    throw failure("cannot set the rights of", path, ::GetLastError());
  }
}

}  // namespace quill::test
