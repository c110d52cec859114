// The pairing secret: its file, its comparison and its place in ui.html.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <thread>

#include "bridge/pairing.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"

namespace vd::bridge {
namespace {

namespace stdfs = std::filesystem;
using vd::testing::TempDir;

// Keeps only the permission bits, so a file reads as 0600 whatever its type bits are; when stat
// fails the result is 0, which matches none of the expected modes, so the check fails rather than
// passing by accident.
unsigned modeOf(const stdfs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// The folder does not exist yet under the fresh home, so the first call must create it as well as
// the file; the second call must return the stored value instead of making a new one.
TEST(PairingSecret, MadeOnceOwnerOnlyAndThenReused) {
  TempDir home;
  auto file = home.path() / ".vellumdock" / kPairingSecretFileName;
  auto first = loadOrCreatePairingSecret(file);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(isPairingSecret(*first)) << *first;
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(file.parent_path()), 0700u);
  // The file holds the secret plus one trailing newline; value_or("") turns a failed read into a
  // mismatch instead of an exception.
  EXPECT_EQ(fs::readFile(file).value_or(""), *first + "\n");
  auto again = loadOrCreatePairingSecret(file);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  // Only the secret is left in the folder, no temporary file.
  size_t entries = 0;
  // Counts every entry in the folder; a temporary file left behind by the write would make this 2.
  for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(file.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);

  // Another user's way in is closed again when the file was opened up.
  ::chmod(file.c_str(), 0644);
  // After the mode is widened to 0644, loading still succeeds and narrows the mode back to 0600
  // rather than refusing.
  ASSERT_TRUE(loadOrCreatePairingSecret(file));
  EXPECT_EQ(modeOf(file), 0600u);

  // Each user (home) gets a secret of its own.
  TempDir other;
  // A second temporary home stands for another user, and two separate creations must not give the
  // same value.
  auto theirs = loadOrCreatePairingSecret(other.path() / ".vellumdock" / kPairingSecretFileName);
  ASSERT_TRUE(theirs);
  EXPECT_NE(*theirs, *first);
}

// Eight threads load one file that does not exist yet. A failed call contributes the string
// "error", so a failure alongside any success leaves two distinct values in the set.
TEST(PairingSecret, RacingCreatorsAllGetTheSameSecret) {
  TempDir home;
  auto file = home.path() / ".vellumdock" / kPairingSecretFileName;
  std::vector<std::string> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] { got[i] = loadOrCreatePairingSecret(file).value_or("error"); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), 1u) << got[0];
  // The file is the secret followed by a newline, so its first 64 characters are what every thread
  // should have received.
  EXPECT_EQ(got[0], fs::readFile(file).value_or("").substr(0, 64));
}

TEST(PairingSecret, DamagedFileIsAnErrorNotReplaced) {
  TempDir home;
  auto file = home.path() / kPairingSecretFileName;
  // Empty, too short and malformed contents all give the same error naming the path, and the file
  // keeps its bytes, so a damaged secret is reported and not overwritten.
  for (const char* content : {"", "short", "ZZZZ"}) {
    // The temporary stream is flushed and closed at the end of this statement, before the loader
    // reads the file.
    std::ofstream(file, std::ios::trunc) << content;
    auto r = loadOrCreatePairingSecret(file);
    ASSERT_FALSE(r) << content;
    EXPECT_EQ(r.error().message(), "pairing secret file " + file.string() +
                                       " is damaged: delete it, then reinstall the plugin with vellumdock upgrade");
    EXPECT_EQ(fs::readFile(file).value_or("?"), content);
  }
  // A link is not followed.
  stdfs::remove(file);
  // The link points at a path that does not exist; had the loader followed it while creating,
  // "elsewhere" would now exist, which the next check rules out.
  stdfs::create_symlink(home.path() / "elsewhere", file);
  EXPECT_FALSE(loadOrCreatePairingSecret(file));
  EXPECT_FALSE(stdfs::exists(home.path() / "elsewhere"));
}

TEST(PairingSecret, Comparison) {
  // 64 characters, the same length as the secret the race test reads from the file.
  const std::string secret(64, 'b');
  struct Case {
    std::string expected, given;
    bool want;
  } cases[] = {
      {secret, secret, true},
      {secret, std::string(63, 'b'), false},
      {secret, secret + "b", false},
      {secret, std::string(63, 'b') + "c", false},
      {secret, "", false},
      {"", "", false},  // no secret known: nothing matches
      {secret, std::string("b\0", 2) + std::string(62, 'b'), false},
  };
  // The NUL case also has length 64 and differs only at index 1, so a comparison that stopped at a
  // NUL byte would match it; an empty expected secret matches nothing, not even an empty given
  // one.
  for (const auto& c : cases) EXPECT_EQ(pairingSecretMatches(c.expected, c.given), c.want) << c.given;
}

TEST(PairingSecret, InsertedInPlaceOfThePlaceholder) {
  const std::string secret(64, 'c');
  // Only the placeholder inside the script string is replaced; the text around it stays byte for
  // byte.
  auto ok = insertPairingSecret("<script>const S='__VELLUMDOCK_PAIRING_SECRET__';</script>", secret);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "<script>const S='" + secret + "';</script>");
  // The placeholder must occur exactly once: absent, doubled, and one underscore short, which is
  // no full occurrence, are all refused.
  for (std::string_view bad : {"<html>", "__VELLUMDOCK_PAIRING_SECRET____VELLUMDOCK_PAIRING_SECRET__",
                               "__VELLUMDOCK_PAIRING_SECRET_"}) {
    EXPECT_FALSE(insertPairingSecret(bad, secret)) << bad;
  }
}

}  // namespace
}  // namespace vd::bridge
