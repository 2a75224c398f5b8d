#include "lib/base/dynlib.h"

#include <dlfcn.h>

#include <cerrno>

#include "lib/base/errors.h"

namespace zl::dl {

void* Library::symbol(const char* name) {
  std::call_once(once_, [this] {
    // Never closed: the functions stay in use until the process ends.
    handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* e = ::dlerror();
      error_ = e ? e : soname_;
    }
  });
  if (!handle_) throw OSError(ELIBACC, "cannot load " + std::string(soname_) + " (" + error_ + ")");
  ::dlerror();
  void* p = ::dlsym(handle_, name);
  if (!p) throw OSError(ELIBACC, std::string(soname_) + " has no " + name);
  return p;
}

}  // namespace zl::dl
