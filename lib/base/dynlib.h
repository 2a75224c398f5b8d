// Shared libraries opened at their first use instead of being linked, so that
// a library only some tool calls need (with the tree of libraries it pulls
// in) costs nothing when the program starts.
#pragma once
#include <mutex>
#include <string>

namespace zl::dl {

class Library {
 public:
  // `soname` is the versioned name the package installs ("libfoo.so.1").
  explicit Library(const char* soname) : soname_(soname) {}
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The address of `name`; the first call on any thread opens the library.
  // Throws zl::OSError (ELIBACC) naming the library when it cannot be
  // opened or lacks the symbol.
  void* symbol(const char* name);

 private:
  const char* soname_;
  std::once_flag once_;
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace zl::dl

// The library's function `name`, typed as its header declares it.
#define ZL_DL_FUNCTION(lib, name) reinterpret_cast<decltype(&::name)>((lib).symbol(#name))
