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

// For a library whose functions are called all over the code: a definition
// of our own under the library's name (a stand-in, so that callers keep
// calling the library's API) forwards the call:
//   ZL_DL_STANDIN int foo_open(const char* a) { return ZL_DL_REAL(lib, foo_open)(a); }
// `lib` is an expression naming a Library. Stand-ins are hidden: they serve
// the program they are linked into and are never exported, so that they can
// never take the place of the library's own functions inside the library (a
// test program may link the library as well).
#define ZL_DL_STANDIN __attribute__((visibility("hidden")))
#define ZL_DL_REAL(lib, name) \
  ([]() { static const auto real = ZL_DL_FUNCTION(lib, name); return real; }())
