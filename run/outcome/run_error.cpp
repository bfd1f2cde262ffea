#include "run/outcome/run_error.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "run/outcome/run_words.h"

namespace quill {
namespace {

// The exception's type as the source names it ("std::length_error"), not the compiler's mangled name.
std::string typeName(const std::type_info& type) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                             &std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(type.name());
}

}  // namespace

std::string unexpectedStopDetail(const std::exception* error) {
  std::string detail = std::string(kStoppedUnexpectedlyText) + "\n";
  if (!error) return detail + "unknown exception";
  return detail + typeName(typeid(*error)) + ": " + error->what();
}

}  // namespace quill
