#include "util/digest.hpp"

#include <gtest/gtest.h>

#include <string>

#include "util/digest_seam.hpp"

namespace vd {
namespace {

// Known answers from FIPS 180-2, plus a message longer than one block.
TEST(Sha256Hex, KnownAnswers) {
  struct Case {
    std::string input;
    std::string_view hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string("\0\xff", 2), "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8"},
  };
  for (const auto& c : cases) {
    auto got = sha256Hex(c.input);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.hex) << c.input.substr(0, 20);
  }
}

// Without a usable libcrypto there is no digest, only an error naming the
// library and the feature; once it is back, digests work again.
TEST(Sha256Hex, WithoutLibcryptoIsAnErrorNamingLibraryAndFeature) {
  struct Case {
    const char* name;
    std::string soname;
    std::string message;  // how the error begins
  };
  const Case cases[] = {
      {"missing", kAbsentCrypto,
       std::string("SHA-256 digests needs the shared library ") + kAbsentCrypto + ", which could not be loaded ("},
      {"not libcrypto", "libm.so.6", "SHA-256 digests needs EVP_sha256 from libm.so.6, which it does not export ("},
  };
  for (const auto& c : cases) {
    {
      DigestLibraryStandIn standIn(c.soname);
      for (int attempt = 0; attempt < 2; ++attempt) {  // a failure is not remembered as a digest
        auto got = sha256Hex("abc");
        ASSERT_FALSE(got) << c.name << ": " << *got;
        EXPECT_EQ(got.error().kind(), ErrorKind::Unsupported) << c.name;
        EXPECT_EQ(got.error().message().rfind(c.message, 0), 0u) << c.name << ": " << got.error().message();
      }
    }
    auto back = sha256Hex("abc");
    ASSERT_TRUE(back) << c.name << ": " << back.error().message();
    EXPECT_EQ(*back, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad") << c.name;
  }
}

}  // namespace
}  // namespace vd
