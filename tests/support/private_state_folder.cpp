#include "support/private_state_folder.h"

#include <cstdlib>
#include <system_error>

#include "platform/folders.h"

namespace quill::test {
namespace {

void setStateVariable(const std::filesystem::path& folder) {
#ifdef _WIN32
  ::_wputenv_s(L"LOCALAPPDATA", folder.c_str());
#else
  ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
#endif
}

}  // namespace

PrivateStateFolder::PrivateStateFolder()
    : path_(platform::createPrivateDirectory(platform::temporaryFolder(), "quill-state-")) {
  setStateVariable(path_);
}

PrivateStateFolder::~PrivateStateFolder() {
  std::error_code ignored;  // a test that failed may have left it unremovable: nothing to do then
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace quill::test
