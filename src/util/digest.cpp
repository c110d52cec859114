#include "util/digest.hpp"

#include <openssl/evp.h>

#include <memory>
#include <mutex>
#include <string>

#include "util/dynlib.hpp"

namespace vd {
namespace {

// OpenSSL's libcrypto, opened the first time a digest is asked for: only
// rare paths (skill installs, release checksums) need one, and serving MCP
// should not pay for loading it.
struct Crypto {
  std::shared_ptr<SharedLibrary> lib;
  decltype(&EVP_sha256) sha256 = nullptr;
  decltype(&EVP_Digest) digest = nullptr;
};

constexpr const char* kCryptoSoname = "libcrypto.so.3";

Result<std::shared_ptr<const Crypto>> loadCrypto(const std::string& soname) {
  auto lib = SharedLibrary::open(soname, "SHA-256 digests");
  if (!lib) return lib.error();
  auto api = std::make_shared<Crypto>();
  api->lib = *lib;
  for (Status st : {(*lib)->resolve(api->sha256, "EVP_sha256"), (*lib)->resolve(api->digest, "EVP_Digest")}) {
    if (!st) return st.error();
  }
  return std::shared_ptr<const Crypto>(std::move(api));
}

// The library a test puts in libcrypto's place; empty for the real one.
std::mutex gTestSonameMutex;
std::string gTestSoname;

Result<std::shared_ptr<const Crypto>> crypto() {
  std::string standIn;
  {
    std::lock_guard lk(gTestSonameMutex);
    standIn = gTestSoname;
  }
  if (!standIn.empty()) return loadCrypto(standIn);
  static LoadedOnce<Crypto> once;
  return once.get([] { return loadCrypto(kCryptoSoname); });
}

}  // namespace

void setDigestLibraryForTesting(std::string soname) {
  std::lock_guard lk(gTestSonameMutex);
  gTestSoname = std::move(soname);
}

Result<std::string> sha256Hex(std::string_view data) {
  auto c = crypto();
  if (!c) return c.error();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if ((*c)->digest(data.data(), data.size(), md, &len, (*c)->sha256(), nullptr) != 1)
    return Error("SHA-256 digest: EVP_Digest failed in " + (*c)->lib->soname(), ErrorKind::Io);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 0xF];
  }
  return out;
}

}  // namespace vd
