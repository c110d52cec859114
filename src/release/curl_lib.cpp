/*
 * Loads libcurl at run time: loadCurl opens the library, resolves each needed function into a
 * CurlLib and then calls curl_global_init through it. curl caches the result in a function-local
 * LoadedOnce, so global init runs again only when a load is retried.
 */
#include "release/curl_lib.hpp"

namespace vd::release {

Result<std::shared_ptr<const CurlLib>> loadCurl(const std::string& soname) {
  auto lib = SharedLibrary::open(soname, "Downloading releases");
  if (!lib) return lib.error();
  auto api = std::make_shared<CurlLib>();
  api->lib = *lib;
  const SharedLibrary& l = **lib;
  for (Status st :
       {l.resolve(api->globalInit, "curl_global_init"), l.resolve(api->url, "curl_url"),
        l.resolve(api->urlSet, "curl_url_set"), l.resolve(api->urlGet, "curl_url_get"),
        l.resolve(api->urlCleanup, "curl_url_cleanup"), l.resolve(api->free, "curl_free"),
        l.resolve(api->easyInit, "curl_easy_init"), l.resolve(api->easySetopt, "curl_easy_setopt"),
        l.resolve(api->easyPerform, "curl_easy_perform"), l.resolve(api->easyGetinfo, "curl_easy_getinfo"),
        l.resolve(api->easyCleanup, "curl_easy_cleanup"), l.resolve(api->easyStrerror, "curl_easy_strerror")}) {
    if (!st) return st.error();
  }
  // A failed global init is reported as Unsupported and nothing is cached.
  if (api->globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return Error("Downloading releases: curl_global_init failed in " + soname, ErrorKind::Unsupported);
  }
  return std::shared_ptr<const CurlLib>(std::move(api));
}

Result<std::shared_ptr<const CurlLib>> curl() {
  static LoadedOnce<CurlLib> once;
  return once.get([] { return loadCurl(kCurlSoname); });
}

}  // namespace vd::release
