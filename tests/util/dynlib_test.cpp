/*
 * Checks the shared-library loader and the one-time loader cache. Opening a missing library, or
 * resolving a symbol the library does not export, gives an Unsupported error whose message names
 * the feature, the library and, where relevant, the symbol. A real library hands back a working
 * function. LoadedOnce is driven by a counting loader to show that a failed load is tried again on
 * the next get, and that the first success is shared by later calls.
 */
#include "util/dynlib.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vd {
namespace {

TEST(SharedLibrary, MissingLibraryIsAnErrorNamingItAndTheFeature) {
  auto lib = SharedLibrary::open("libvd-absent.so.0", "Frobbing");
  ASSERT_FALSE(lib);
  EXPECT_EQ(lib.error().kind(), ErrorKind::Unsupported);
  const std::string& msg = lib.error().message();
  EXPECT_EQ(msg.rfind("Frobbing needs the shared library libvd-absent.so.0, which could not be loaded (", 0), 0u)
      << msg;
  EXPECT_NE(msg.find("libvd-absent.so.0: cannot open shared object file"), std::string::npos) << msg;
  EXPECT_NE(msg.find("install it with the system's package manager"), std::string::npos) << msg;
}

TEST(SharedLibrary, ResolvesExportedFunctionsAndNamesMissingOnes) {
  auto lib = SharedLibrary::open("libm.so.6", "Measuring");
  ASSERT_TRUE(lib) << lib.error().message();
  EXPECT_EQ((*lib)->soname(), "libm.so.6");

  double (*cosine)(double) = nullptr;
  ASSERT_TRUE((*lib)->resolve(cosine, "cos"));
  EXPECT_EQ(cosine(0.0), 1.0);

  void (*absent)() = nullptr;
  auto st = (*lib)->resolve(absent, "vd_no_such_function");
  ASSERT_FALSE(st);
  EXPECT_EQ(absent, nullptr);
  EXPECT_EQ(st.error().kind(), ErrorKind::Unsupported);
  EXPECT_EQ(
      st.error().message().rfind("Measuring needs vd_no_such_function from libm.so.6, which it does not export (", 0),
      0u)
      << st.error().message();
}

TEST(LoadedOnce, KeepsTheFirstSuccessAndRetriesAfterAFailure) {
  struct Api {
    int generation = 0;
  };
  LoadedOnce<Api> once;
  int loads = 0;
  bool available = false;
  auto load = [&]() -> Result<std::shared_ptr<const Api>> {
    ++loads;
    if (!available) return Error("not yet", ErrorKind::Unsupported);
    return std::make_shared<const Api>(Api{loads});
  };
  EXPECT_FALSE(once.get(load));
  available = true;
  auto first = once.get(load);
  ASSERT_TRUE(first);
  auto second = once.get(load);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->get(), second->get());
  // The failed first call counted as load 1, so the successful object carries generation 2. The
  // same pointer from both gets, with loads still at 2, shows the third get reused it instead of
  // loading again.
  EXPECT_EQ((*second)->generation, 2);
  EXPECT_EQ(loads, 2);
}

}  // namespace
}  // namespace vd
