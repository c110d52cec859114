// libcurl and libarchive are opened on first use: a library that is missing,
// or is not the one expected, makes the feature fail with a clear error.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "release/archive_lib.hpp"
#include "release/curl_lib.hpp"

namespace vd::release {
namespace {

template <class R>
Status statusOf(const R& r) {
  if (r) return okStatus();
  return r.error();
}

TEST(RareLibraries, LoadFailuresAreErrorsNamingLibraryAndFeature) {
  struct Case {
    const char* name;
    std::function<Status()> load;
    std::string message;  // how the error begins
  } cases[] = {
      {"curl missing", [] { return statusOf(loadCurl("libvd-absent-curl.so.4")); },
       "Downloading releases needs the shared library libvd-absent-curl.so.4, which could not be loaded ("},
      {"archive missing", [] { return statusOf(loadArchive("libvd-absent-archive.so.13")); },
       "Unpacking archives needs the shared library libvd-absent-archive.so.13, which could not be loaded ("},
      // A library that loads but is not the expected one.
      {"curl wrong library", [] { return statusOf(loadCurl("libm.so.6")); },
       "Downloading releases needs curl_global_init from libm.so.6, which it does not export ("},
      {"archive wrong library", [] { return statusOf(loadArchive("libm.so.6")); },
       "Unpacking archives needs archive_read_new from libm.so.6, which it does not export ("},
  };
  for (const auto& c : cases) {
    Status st = c.load();
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().kind(), ErrorKind::Unsupported) << c.name;
    EXPECT_EQ(st.error().message().rfind(c.message, 0), 0u) << c.name << ": " << st.error().message();
  }
}

TEST(RareLibraries, SystemLibrariesLoadWithEveryFunction) {
  auto c = curl();
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_NE((*c)->easyPerform, nullptr);
  EXPECT_EQ(curl()->get(), c->get());  // loaded once

  auto a = libarchive();
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_NE((*a)->entryFiletype, nullptr);
  EXPECT_EQ(libarchive()->get(), a->get());
}

}  // namespace
}  // namespace vd::release
