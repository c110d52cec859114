/*
 * Fetches a release URL into memory with libcurl. get checks the scheme and host with curl's own
 * parser, allowing https, or plain http only to a loopback host. It bounds the timeout by the
 * context's deadline and runs one easy transfer whose callbacks share a Transfer. onBody gathers
 * the body up to maxBytes, onHeader keeps each response's status line and onProgress cancels once
 * the context is done. The outcome then maps to error kinds.
 */
#include "release/http_get.hpp"

#include <boost/beast/http/status.hpp>

#include <algorithm>

#include "release/curl_lib.hpp"
#include "util/text.hpp"

namespace vd::release {

namespace {

bool isLoopbackHost(const std::string& host) {
  // A purely textual check with no name lookup; the "127." prefix covers the whole 127.x.x.x
  // range.
  return host == "localhost" || host == "::1" || host == "[::1]" || text::startsWith(host, "127.");
}

// The scheme and host of a URL, through libcurl's own parser so that we judge
// the URL exactly as the transfer will use it.
bool urlParts(const CurlLib& api, const std::string& url, std::string& scheme, std::string& host) {
  CURLU* u = api.url();
  if (!u) return false;
  bool ok = api.urlSet(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  char* s = nullptr;
  char* h = nullptr;
  if (ok) ok = api.urlGet(u, CURLUPART_SCHEME, &s, 0) == CURLUE_OK && api.urlGet(u, CURLUPART_HOST, &h, 0) == CURLUE_OK;
  // Lower-cased so that the scheme and host comparisons ignore case.
  if (ok) {
    scheme = text::toLower(s);
    host = text::toLower(h);
  }
  // Both strings and the handle are released on every path.
  api.free(s);
  api.free(h);
  api.urlCleanup(u);
  return ok;
}

struct Transfer {
  std::string body;
  std::string statusLine;  // of the last response (after redirects)
  uint64_t maxBytes = 0;
  bool tooLarge = false;
  // Point to get's locals, so they are valid only during easyPerform.
  const ContextPtr* ctx = nullptr;
  const GetOptions* options = nullptr;
};

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  // Checked before appending, e.g. with maxBytes 100, 90 held and a chunk of 20, the transfer
  // stops and tooLarge lets get report size rather than a write error.
  if (t->body.size() + len > t->maxBytes) {
    t->tooLarge = true;
    return 0;  // aborts the transfer
  }
  t->body.append(data, len);
  return len;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  // Each response, including redirects, starts with a status line, so the last one wins: "HTTP/1.1
  // 404 Not Found" gives "404 Not Found".
  if (text::startsWith(line, "HTTP/")) {
    auto sp = line.find(' ');
    t->statusLine = text::trim(sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1));
  }
  return size * n;
}

int onProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // A non-zero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK.
  if ((*t->ctx)->done()) return 1;
  if (t->options->progress) t->options->progress(static_cast<uint64_t>(now), static_cast<uint64_t>(total));
  return 0;
}

}  // namespace

std::string statusText(std::string_view statusLine, long code) {
  std::string line = text::trim(statusLine);
  // A line that still holds a space already has a reason phrase; a bare code such as "404" becomes
  // "404 Not Found" through Beast's reason table.
  if (line.find(' ') != std::string::npos) return line;
  std::string out = std::to_string(code);
  auto reason = boost::beast::http::obsolete_reason(boost::beast::http::int_to_status(static_cast<unsigned>(code)));
  if (code > 0 && !reason.empty() && reason != "<unknown-status>") out += " " + std::string(reason);
  return out;
}

Result<std::string> get(const ContextPtr& ctx, const std::string& url, const GetOptions& options) {
  auto loaded = curl();
  if (!loaded) return loaded.error().wrap("GET " + url);
  const CurlLib& api = **loaded;
  std::string scheme, host;
  if (!urlParts(api, url, scheme, host)) return Error("GET " + url + ": invalid URL", ErrorKind::InvalidArgument);
  bool plainAllowed = scheme == "http" && isLoopbackHost(host);
  if (scheme != "https" && !plainAllowed) {
    return Error("GET " + url + ": only https is allowed for release downloads", ErrorKind::InvalidArgument);
  }

  auto timeout = options.timeout;
  if (auto dl = ctx->deadline()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*dl - SteadyClock::now());
    // The smaller of the option and the time left, at least 1 ms, since 0 means no timeout to
    // libcurl: 30 s with 200 ms left gives 200 ms.
    timeout = std::min(timeout, std::max(left, std::chrono::milliseconds(1)));
  }
  // A context that is already done fails before any transfer starts.
  if (auto e = ctx->err()) return e->wrap("GET " + url);

  CURL* c = api.easyInit();
  if (!c) return Error("GET " + url + ": curl init failed");
  Transfer t;
  t.maxBytes = options.maxBytes;
  t.ctx = &ctx;
  t.options = &options;
  const char* protocols = plainAllowed ? "http,https" : "https";
  api.easySetopt(c, CURLOPT_URL, url.c_str());
  api.easySetopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  // Redirects are held to the same protocols, so an https download cannot be sent on to plain
  // http.
  api.easySetopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  api.easySetopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  api.easySetopt(c, CURLOPT_MAXREDIRS, 10L);
  api.easySetopt(c, CURLOPT_NOSIGNAL, 1L);
  api.easySetopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easySetopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  api.easySetopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  api.easySetopt(c, CURLOPT_WRITEFUNCTION, onBody);
  api.easySetopt(c, CURLOPT_WRITEDATA, &t);
  api.easySetopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  api.easySetopt(c, CURLOPT_HEADERDATA, &t);
  api.easySetopt(c, CURLOPT_NOPROGRESS, 0L);
  api.easySetopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  api.easySetopt(c, CURLOPT_XFERINFODATA, &t);
  api.easySetopt(c, CURLOPT_USERAGENT, "vellumdock");
  // The option takes a signed 64-bit value; larger limits skip it and rely on onBody alone.
  if (options.maxBytes <= static_cast<uint64_t>(INT64_MAX)) {
    api.easySetopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
  }
  CURLcode rc = api.easyPerform(c);
  long status = 0;
  // Read before cleanup, which frees the handle.
  api.easyGetinfo(c, CURLINFO_RESPONSE_CODE, &status);
  api.easyCleanup(c);

  std::string prefix = "GET " + url + ": ";
  // Size is tested first because onBody's abort surfaces from libcurl as a write error.
  if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    return Error(prefix + "larger than " + std::to_string(options.maxBytes) + " bytes", ErrorKind::Io);
  }
  if (rc == CURLE_ABORTED_BY_CALLBACK) {
    auto e = ctx->err();
    // An abort comes from onProgress; the context's own error is preferred when it has one.
    return (e ? *e : canceledError()).wrap("GET " + url);
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    // A timeout caused by the context's deadline reports the context's error.
    if (auto e = ctx->err()) return e->wrap("GET " + url);
    return Error(prefix + text::lowerFirst(api.easyStrerror(rc)), ErrorKind::Timeout);
  }
  // A status other than 200 counts even when the transfer itself worked.
  if (rc == CURLE_OK && status != 200) {
    // 404 maps to NotFound, any other non-200 status to Network.
    return Error(prefix + statusText(t.statusLine, status),
                 status == 404 ? ErrorKind::NotFound : ErrorKind::Network);
  }
  if (rc != CURLE_OK) return Error(prefix + text::lowerFirst(api.easyStrerror(rc)), ErrorKind::Network);
  return std::move(t.body);
}

}  // namespace vd::release
