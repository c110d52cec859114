// qpdf is opened on the first PDF merge: a library that is missing, or is not
// the one expected, makes the merge fail with a clear error.
#include "preview/qpdf_lib.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vd::preview {
namespace {

TEST(QpdfLibrary, LoadFailuresAreErrorsNamingLibraryAndFeature) {
  struct Case {
    const char* soname;
    std::string message;  // how the error begins
  } cases[] = {
      {"libvd-absent-qpdf.so.29",
       "PDF merging needs the shared library libvd-absent-qpdf.so.29, which could not be loaded ("},
      {"libm.so.6", "PDF merging needs qpdf_init from libm.so.6, which it does not export ("},
  };
  for (const auto& c : cases) {
    auto lib = loadQpdf(c.soname);
    ASSERT_FALSE(lib) << c.soname;
    EXPECT_EQ(lib.error().kind(), ErrorKind::Unsupported) << c.soname;
    EXPECT_EQ(lib.error().message().rfind(c.message, 0), 0u) << lib.error().message();
  }
}

TEST(QpdfLibrary, SystemLibraryLoadsOnce) {
  auto q = qpdf();
  ASSERT_TRUE(q) << q.error().message();
  EXPECT_NE((*q)->addPage, nullptr);
  EXPECT_EQ(qpdf()->get(), q->get());
}

}  // namespace
}  // namespace vd::preview
