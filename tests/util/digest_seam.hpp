#pragma once
// Test seam of the SHA-256 digest (defined in src/util/digest.cpp): while a
// soname is set, every digest opens that library instead of libcrypto, so a
// test can make it missing ("libvd-absent-crypto.so.3") or the wrong one
// ("libm.so.6"). An empty soname restores libcrypto.
#include <string>
#include <utility>

namespace vd {

void setDigestLibraryForTesting(std::string soname);

// Puts `soname` in libcrypto's place for its lifetime.
class DigestLibraryStandIn {
 public:
  explicit DigestLibraryStandIn(std::string soname) { setDigestLibraryForTesting(std::move(soname)); }
  ~DigestLibraryStandIn() { setDigestLibraryForTesting(""); }
  DigestLibraryStandIn(const DigestLibraryStandIn&) = delete;
  DigestLibraryStandIn& operator=(const DigestLibraryStandIn&) = delete;
};

// A soname that no system has.
inline constexpr const char* kAbsentCrypto = "libvd-absent-crypto.so.3";

}  // namespace vd
