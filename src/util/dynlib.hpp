#pragma once
// Shared libraries opened when a feature first needs them, so that serving
// MCP never pays for what only a rare path uses (downloads, archives, PDF
// merging). Failures are values naming the library and what needed it.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "util/result.hpp"

namespace vd {

class SharedLibrary {
 public:
  // dlopen(soname) with lazy binding, kept local to this handle. `purpose`
  // names the feature in errors ("PDF merging").
  static Result<std::shared_ptr<SharedLibrary>> open(const std::string& soname, const std::string& purpose);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  const std::string& soname() const { return soname_; }

  // Points `fn` at the exported symbol `name`; an error when it is missing.
  template <class F>
  Status resolve(F*& fn, const char* name) const {
    auto sym = symbol(name);
    if (!sym) return sym.error();
    fn = reinterpret_cast<F*>(*sym);
    return okStatus();
  }

 private:
  SharedLibrary(void* handle, std::string soname, std::string purpose);
  Result<void*> symbol(const char* name) const;

  void* handle_;
  std::string soname_;
  std::string purpose_;
};

// A library's resolved functions, loaded the first time they are asked for
// and shared from then on; a failed load is tried again on the next call.
template <class Api>
class LoadedOnce {
 public:
  using Loaded = Result<std::shared_ptr<const Api>>;
  Loaded get(const std::function<Loaded()>& load) {
    std::lock_guard lk(mu_);
    if (loaded_) return loaded_;
    auto api = load();
    if (!api) return api.error();
    loaded_ = *api;
    return loaded_;
  }

 private:
  std::mutex mu_;
  std::shared_ptr<const Api> loaded_;
};

}  // namespace vd
