/*
 * Wraps dlopen and dlsym so that failures come back as Error values. open loads the library under
 * a process-wide lock and returns a shared handle; symbol looks names up under the same lock. The
 * destructor calls dlclose once the last shared_ptr releases the library.
 */
#include "util/dynlib.hpp"

#include <dlfcn.h>

#include <mutex>

namespace vd {

namespace {

// dlerror() is process-wide: opening and resolving under one lock keeps each
// caller's message its own.
std::mutex& dlMutex() {
  static std::mutex mu;
  return mu;
}

std::string lastDlError() {
  const char* e = dlerror();
  return e ? e : "unknown error";
}

}  // namespace

Result<std::shared_ptr<SharedLibrary>> SharedLibrary::open(const std::string& soname, const std::string& purpose) {
  std::lock_guard lk(dlMutex());
  // Clears any stale message, so the text reported on failure comes from this dlopen.
  dlerror();
  void* h = dlopen(soname.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!h) {
    return Error(purpose + " needs the shared library " + soname + ", which could not be loaded (" + lastDlError() +
                     "); install it with the system's package manager",
                 ErrorKind::Unsupported);
  }
  // Plain new is used because the constructor is private, which make_shared cannot reach.
  return std::shared_ptr<SharedLibrary>(new SharedLibrary(h, soname, purpose));
}

SharedLibrary::SharedLibrary(void* handle, std::string soname, std::string purpose)
    : handle_(handle), soname_(std::move(soname)), purpose_(std::move(purpose)) {}

SharedLibrary::~SharedLibrary() {
  if (handle_) dlclose(handle_);
}

Result<void*> SharedLibrary::symbol(const char* name) const {
  std::lock_guard lk(dlMutex());
  dlerror();
  void* sym = dlsym(handle_, name);
  if (!sym) {
    return Error(
        purpose_ + " needs " + name + " from " + soname_ + ", which it does not export (" + lastDlError() + ")",
        ErrorKind::Unsupported);
  }
  return sym;
}

}  // namespace vd
