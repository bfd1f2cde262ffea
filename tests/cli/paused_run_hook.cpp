// Linked into a build of the command line for the tests that stop a run by a signal or a kill:
// at one file operation the test chooses, the run makes a mark file and waits there until a
// cancel signal has come. The test waits for the mark and only then signals, so the signal always
// finds the run at work at that point, however fast the disk. Without the variables below the
// program is the command line as shipped.
//
//   QUILL_TEST_PAUSE_AT="write 3 image.bin"   before the 3rd write to a path that contains image.bin
//   QUILL_TEST_PAUSED_MARK=/path/to/mark      the file made when the run has paused

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/cancellation.h"
#include "platform/fault_injection.h"

namespace quill::test {
namespace {

using platform::FileOperation;

// A run that nobody signals goes on after this long, so that no test leaves a process behind.
constexpr std::chrono::minutes kLongestPause{5};

const std::map<std::string, FileOperation>& operationsByName() {
  static const std::map<std::string, FileOperation> names{
      {"open", FileOperation::Open},   {"create", FileOperation::Create}, {"write", FileOperation::Write},
      {"rename", FileOperation::Rename}, {"sync", FileOperation::Sync},     {"mkdir", FileOperation::CreateDirectory}};
  return names;
}

struct PausePoint {
  FileOperation operation = FileOperation::Write;
  int count = 0;
  std::string pathPart;
  std::string mark;
};

std::optional<PausePoint> pausePointFromEnvironment() {
  const char* at = std::getenv("QUILL_TEST_PAUSE_AT");
  const char* mark = std::getenv("QUILL_TEST_PAUSED_MARK");
  if (at == nullptr || mark == nullptr) return std::nullopt;
  std::istringstream fields(at);
  std::string name;
  PausePoint point;
  fields >> name >> point.count;
  std::getline(fields >> std::ws, point.pathPart);
  const auto found = operationsByName().find(name);
  if (!fields.eof() || found == operationsByName().end() || point.count < 1 || point.pathPart.empty()) {
    return std::nullopt;
  }
  point.operation = found->second;
  point.mark = mark;
  return point;
}

void waitForACancelSignal() {
  const auto end = std::chrono::steady_clock::now() + kLongestPause;
  while (platform::CancelOnSignals::receivedSignal() == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Installed before main runs; the fault hook's own state needs no constructor of its own.
[[maybe_unused]] const bool installed = [] {
  const std::optional<PausePoint> point = pausePointFromEnvironment();
  if (!point) return false;
  platform::setFaultHook([point = *point, seen = std::make_shared<int>(0), mutex = std::make_shared<std::mutex>()](
                             FileOperation operation, const std::filesystem::path& path) -> std::optional<int> {
    if (operation != point.operation || path.string().find(point.pathPart) == std::string::npos) return std::nullopt;
    {
      std::lock_guard lock(*mutex);
      if (++*seen != point.count) return std::nullopt;
    }
    // Straight to the system, not through the file layer that calls this hook.
    std::ofstream(point.mark) << path.string() << '\n';
    waitForACancelSignal();
    return std::nullopt;
  });
  return true;
}();

}  // namespace
}  // namespace quill::test
