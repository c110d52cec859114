#pragma once
// Downloads from the release server: HTTPS with certificate verification,
// redirects followed, a size limit enforced while the body streams.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "util/context.hpp"
#include "util/result.hpp"

namespace vd::release {

inline constexpr uint64_t kMaxDownloadBytes = 268435456;  // 256 MiB

struct GetOptions {
  uint64_t maxBytes = kMaxDownloadBytes;
  std::chrono::milliseconds timeout{120000};
  // Called as bytes arrive (total is 0 when unknown).
  std::function<void(uint64_t received, uint64_t total)> progress;
};

// GET url. Any status but 200: "GET <url>: 404 Not Found". A body over the
// limit: "GET <url>: larger than N bytes". Transport failures: "GET <url>: ...".
// Plain http:// is accepted only for loopback hosts (a local release server).
Result<std::string> get(const ContextPtr& ctx, const std::string& url, const GetOptions& options = {});

// The status as a failure names it: the status line after the version, or,
// when the response had no reason phrase (HTTP/2 and later never send one),
// the code with its standard phrase ("404 Not Found").
std::string statusText(std::string_view statusLine, long code);

}  // namespace vd::release
