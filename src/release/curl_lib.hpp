#pragma once
// libcurl, opened on the first download: serving MCP never loads it (nor
// the TLS, Kerberos, LDAP and IDN libraries it brings along).
#include <curl/curl.h>

#include <memory>
#include <string>

#include "util/dynlib.hpp"
#include "util/result.hpp"

namespace vd::release {

inline constexpr const char* kCurlSoname = "libcurl.so.4";

// The functions the release downloads use, resolved from one library.
struct CurlLib {
  std::shared_ptr<SharedLibrary> lib;
  decltype(&curl_global_init) globalInit = nullptr;
  decltype(&curl_url) url = nullptr;
  decltype(&curl_url_set) urlSet = nullptr;
  decltype(&curl_url_get) urlGet = nullptr;
  decltype(&curl_url_cleanup) urlCleanup = nullptr;
  decltype(&curl_free) free = nullptr;
  decltype(&curl_easy_init) easyInit = nullptr;
  decltype(&curl_easy_setopt) easySetopt = nullptr;
  decltype(&curl_easy_perform) easyPerform = nullptr;
  decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
  decltype(&curl_easy_cleanup) easyCleanup = nullptr;
  decltype(&curl_easy_strerror) easyStrerror = nullptr;
};

// Opens `soname` and resolves every function, then runs curl_global_init.
Result<std::shared_ptr<const CurlLib>> loadCurl(const std::string& soname);

// The program's libcurl, loaded once; a failure is retried on the next call.
Result<std::shared_ptr<const CurlLib>> curl();

}  // namespace vd::release
