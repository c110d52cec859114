// The release channel and the verified upgrade against a local release server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "release/http_get.hpp"
#include "release/plugin.hpp"
#include "release/upgrade.hpp"
#include "release/version.hpp"
#include "support/archives.hpp"
#include "support/process.hpp"
#include "support/static_http_server.hpp"
#include "support/temp_dir.hpp"
#include "util/digest.hpp"
#include "util/digest_seam.hpp"
#include "util/fs.hpp"
#include "util/version.hpp"

namespace vd::release {
namespace {

using vd::testing::ArchiveEntry;
using vd::testing::StaticHttpServer;
using vd::testing::TempDir;
namespace stdfs = std::filesystem;

// A missing or unreadable file reads as "", so a failed comparison shows a value instead of
// stopping the test.
std::string readAll(const stdfs::path& p) { return fs::readFile(p).value_or(""); }
// The mode is set explicitly after writing so the bits don't depend on the umask; the parent
// folder must already exist.
void writeAll(const stdfs::path& p, const std::string& s, int mode = 0644) {
  std::ofstream(p, std::ios::binary) << s;
  ::chmod(p.c_str(), mode);
}

TEST(Versions, Compare) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {{"1.10.0", "1.9.0", 1}, {"1.9", "1.9.0", 0},      {"dev", "1.0", -1},
               {"1.9.0-beta", "1.9.0", 0}, {"", "0", 0},        {"2", "1.99.99.99", 1},
               {"1.9.0", "1.9.0.1", -1}};
  for (const auto& c : cases) EXPECT_EQ(version::compare(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

// isVersion accepts one to four dot-separated numbers and nothing more: no prefix, suffix, fifth
// part, empty part, trailing dot or leading space.
TEST(Versions, PatternAndDev) {
  for (const char* ok : {"1", "1.9.0", "0.0.0.0", "10.20.30.40"}) EXPECT_TRUE(isVersion(ok)) << ok;
  for (const char* bad : {"", "v1.9.0", "1.9.0.1.2", "1..2", "1.9.", "1.9.0-beta", " 1.9"}) EXPECT_FALSE(isVersion(bad)) << bad;
  EXPECT_TRUE(dev(""));
  EXPECT_TRUE(dev("dev"));
  EXPECT_FALSE(dev("1.9.0"));
}

// Only lines with exactly two fields are kept; a leading * on the name is dropped and the digest
// is lowercased, so ABCDEF is stored as abcdef.
TEST(Checksums, Parse) {
  auto sums = parseChecksums(
      "ABCDEF  *vellumdock-plugin.zip\n"
      "0123 vellumdock_linux_amd64.tar.gz\n"
      "only-one-field\n"
      "a b c\n");
  EXPECT_EQ(sums.size(), 2u);
  EXPECT_EQ(sums["vellumdock-plugin.zip"], "abcdef");
  EXPECT_EQ(sums["vellumdock_linux_amd64.tar.gz"], "0123");
}

// A release server with version `newest`, the plugin zip and an archive
// holding `binary`, and a home folder of our own.
class ReleaseServer : public ::testing::Test {
 protected:
  // Points the release bucket at the local server and clears both opt-out variables so update
  // checks actually run; every root lives in the test's own home.
  void SetUp() override {
    setenv("VELLUMDOCK_BUCKET_URL", (server.url() + "/").c_str(), 1);
    unsetenv("VELLUMDOCK_NO_UPDATE_CHECK");
    unsetenv("LOOMINK_NO_UPDATE_CHECK");
    fs::Roots r;
    r.home = home.path();
    r.configHome = home.path() / ".config";
    r.temp = home.path();
    r.cwd = home.path();
    fs::overrideRoots(r);
    // Each test starts with 1.10.0 published and fully verifiable.
    publish("1.10.0", "new-binary-bytes");
  }
  // Resets the digest library that a failure case may have switched, before the roots and bucket
  // are restored.
  void TearDown() override {
    setDigestLibraryForTesting("");
    fs::overrideRoots(std::nullopt);
    unsetenv("VELLUMDOCK_BUCKET_URL");
  }

  // Publishes a complete release: latest/version.txt, a plugin zip whose ui.html holds the
  // placeholder exactly once, a tar.gz holding the binary, and checksums.txt with the real SHA-256
  // of both, so an unbroken upgrade verifies.
  void publish(const std::string& version, const std::string& binary) {
    newest = version;
    pluginZip = vd::testing::zipOf({{"vellumdock-plugin/", "", ArchiveEntry::Dir},
                                    {"vellumdock-plugin/manifest.json", R"({"name":"Vellumdock"})"},
                                    {"vellumdock-plugin/code.js", "figma.showUI()"},
                                    {"vellumdock-plugin/ui.html", "<script>const s='__VELLUMDOCK_PAIRING_SECRET__'</script>"}});
    archive = vd::testing::tarGzOf({{"README.md", "readme"}, {"vellumdock", binary}});
    server.set("/latest/version.txt", version + "\n");
    server.set("/v" + version + "/vellumdock-plugin.zip", pluginZip);
    server.set("/v" + version + "/" + archiveName(), archive);
    server.set("/v" + version + "/checksums.txt",
               sha256Hex(pluginZip).value() + "  vellumdock-plugin.zip\n" + sha256Hex(archive).value() + "  " +
                   archiveName() + "\n");
  }

  // The manifest reads "old", so a test can tell whether the install replaced it.
  stdfs::path installOldPlugin(const std::string& version) {
    auto dir = *pluginDir();
    stdfs::create_directories(dir);
    writeAll(dir / "manifest.json", "old");
    writeAll(dir / "version.txt", version + "\n");
    return dir;
  }

  // The executable gets mode 0755 so the replacement test can check that this mode survives the
  // swap.
  stdfs::path fakeExecutable(const std::string& content = "old-binary") {
    // (public below: the failure table edits the server)
    auto bin = home.path() / "bin";
    stdfs::create_directories(bin);
    auto exe = bin / "vellumdock";
    writeAll(exe, content, 0755);
    return exe;
  }


 public:
  // Public so the FailuresChangeNothing lambdas, which receive the fixture by reference, can edit
  // server, archive and pluginZip.
  StaticHttpServer server;
  TempDir home;
  std::string newest, pluginZip, archive;
  ContextPtr ctx = Context::background();
};

// latest must hold a version as isVersion defines it; a v prefix or five parts are refused, and
// the message quotes the content.
TEST_F(ReleaseServer, LatestRefusesNonVersions) {
  EXPECT_EQ(latest(ctx).value_or("?"), "1.10.0");
  for (const char* bad : {"v1.9.0", "1.9.0.1.2"}) {
    server.set("/latest/version.txt", std::string(bad) + "\n");
    auto l = latest(ctx);
    ASSERT_FALSE(l.ok());
    EXPECT_EQ(l.error().message(), "latest/version.txt holds \"" + std::string(bad) + "\", not a version");
  }
}

// newer returns the latest version only when it is above the given one; a dev build and the
// opt-out variable both return empty without any request, which the empty request log confirms.
TEST_F(ReleaseServer, Newer) {
  EXPECT_EQ(newer(ctx, "1.9.0"), "1.10.0");
  EXPECT_EQ(newer(ctx, "1.10.0"), "");
  server.clearRequests();
  EXPECT_EQ(newer(ctx, "dev"), "");
  setenv("VELLUMDOCK_NO_UPDATE_CHECK", "1", 1);
  EXPECT_EQ(newer(ctx, "1.9.0"), "");
  unsetenv("VELLUMDOCK_NO_UPDATE_CHECK");
  EXPECT_TRUE(server.requests().empty());
}

// statusText keeps a phrase the server sent and otherwise supplies the standard one for the code;
// a code with no standard phrase stays bare.
TEST(HttpGet, StatusTextKeepsOrSuppliesTheReasonPhrase) {
  struct Case {
    const char* line;  // after "HTTP/<version> "
    long code;
    const char* want;
  } cases[] = {
      {"404 Not Found", 404, "404 Not Found"},
      {"404 Gone Fishing", 404, "404 Gone Fishing"},  // the server's own phrase stays
      {"404", 404, "404 Not Found"},                   // HTTP/2: no phrase on the wire
      {"503 ", 503, "503 Service Unavailable"},
      {"", 502, "502 Bad Gateway"},
      {"799", 799, "799"},  // no standard phrase to supply
  };
  for (const auto& c : cases) EXPECT_EQ(statusText(c.line, c.code), c.want) << c.line;
}

// get names the URL and status on a 404, refuses a body larger than maxBytes, and refuses a plain
// http URL.
TEST_F(ReleaseServer, GetErrors) {
  auto missing = get(ctx, server.url() + "/nothing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "GET " + server.url() + "/nothing: 404 Not Found");

  GetOptions small;
  small.maxBytes = 10;
  auto big = get(ctx, server.url() + "/v1.10.0/vellumdock-plugin.zip", small);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message(), "GET " + server.url() + "/v1.10.0/vellumdock-plugin.zip: larger than 10 bytes");

  auto plain = get(ctx, "http://example.com/latest/version.txt");
  ASSERT_FALSE(plain.ok());
  EXPECT_NE(plain.error().message().find("only https"), std::string::npos);
}

// When the running version equals latest, only latest/version.txt is requested: no checksums, zip
// or archive are fetched.
TEST_F(ReleaseServer, UpToDateFetchesNoChecksums) {
  auto dir = installOldPlugin("1.10.0");
  Report report;
  server.clearRequests();
  ASSERT_TRUE(upgrade(ctx, "1.10.0", fakeExecutable(), dir, report).ok());
  EXPECT_EQ(server.requests(), std::vector<std::string>{"/latest/version.txt"});
  EXPECT_FALSE(report.pluginChanged);
  EXPECT_FALSE(report.binaryChanged);
  EXPECT_EQ(report.pluginFrom, "1.10.0");
}

// With the binary current but no plugin folder, the plugin is installed and reported as new and
// changed, and the binary is left untouched.
TEST_F(ReleaseServer, MissingPluginInstalledWhileBinaryCurrent) {
  auto dir = *pluginDir();
  auto exe = fakeExecutable();
  Report report;
  ASSERT_TRUE(upgrade(ctx, "1.10.0", exe, dir, report).ok());
  EXPECT_TRUE(report.pluginNew);
  EXPECT_TRUE(report.pluginChanged);
  EXPECT_FALSE(report.binaryChanged);
  EXPECT_EQ(readAll(dir / "version.txt"), "1.10.0\n");
  EXPECT_EQ(pluginVersion(dir), "1.10.0");
  EXPECT_EQ(readAll(dir / "code.js"), "figma.showUI()");
  // The installed UI carries the user's pairing secret, made for the occasion.
  auto secret = readAll(dir.parent_path() / "pairing-secret");
  // 64 hex characters plus a newline; ui.html receives the 64 characters without the newline.
  ASSERT_EQ(secret.size(), 65u) << secret;
  EXPECT_EQ(readAll(dir / "ui.html"), "<script>const s='" + secret.substr(0, 64) + "'</script>");
  EXPECT_EQ(readAll(exe), "old-binary");
}

// The replaced executable keeps mode 0755, and no temporary or backup file is left beside it.
TEST_F(ReleaseServer, OlderBinaryReplaced) {
  auto dir = installOldPlugin("1.9.0");
  auto exe = fakeExecutable();
  Report report;
  ASSERT_TRUE(upgrade(ctx, "1.9.0", exe, dir, report).ok());
  EXPECT_TRUE(report.binaryChanged);
  EXPECT_EQ(report.binaryFrom, "1.9.0");
  EXPECT_EQ(report.pluginFrom, "1.9.0");
  EXPECT_EQ(readAll(exe), "new-binary-bytes");
  struct stat st {};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // Nothing but the executable is left in its folder.
  int entries = 0;
  for ([[maybe_unused]] auto& e : stdfs::directory_iterator(exe.parent_path())) ++entries;
  EXPECT_EQ(entries, 1);
}

// Every failure before the swap leaves the executable and the plugin as they were.
TEST_F(ReleaseServer, FailuresChangeNothing) {
  // Each case breaks one part of a freshly published release; wantPrefix must match at the start
  // of the error message.
  struct Case {
    const char* name;
    std::function<void(ReleaseServer&)> breakIt;
    std::string wantPrefix;
  } cases[] = {
      {"checksum mismatch",
       [](ReleaseServer& t) {
         // A digest of 64 'a' characters is well formed but does not match the zip, so
         // verification fails at the first file.
         t.server.set("/v1.10.0/checksums.txt", std::string(64, 'a') + "  vellumdock-plugin.zip\n" +
                                                     sha256Hex(t.archive).value() + "  " + archiveName() + "\n");
       },
       "checksum mismatch for vellumdock-plugin.zip: got "},
      {"missing checksum line",
       [](ReleaseServer& t) { t.server.set("/v1.10.0/checksums.txt", sha256Hex(t.pluginZip).value() + "  vellumdock-plugin.zip\n"); },
       "checksums.txt for 1.10.0 does not list " + archiveName()},
      {"archive 404", [](ReleaseServer& t) { t.server.remove("/v1.10.0/" + archiveName()); },
       "GET " "http"},
      {"archive without the executable",
       [](ReleaseServer& t) {
         t.archive = vd::testing::tarGzOf({{"other", "x"}});
         t.server.set("/v1.10.0/" + archiveName(), t.archive);
         t.server.set("/v1.10.0/checksums.txt", sha256Hex(t.pluginZip).value() + "  vellumdock-plugin.zip\n" +
                                                     sha256Hex(t.archive).value() + "  " + archiveName() + "\n");
       },
       "archive has no vellumdock"},
      // Without libcrypto nothing downloaded can be verified.
      {"libcrypto missing", [](ReleaseServer&) { setDigestLibraryForTesting(kAbsentCrypto); },
       std::string("cannot verify vellumdock-plugin.zip: SHA-256 digests needs the shared library ") + kAbsentCrypto +
           ", which could not be loaded ("},
      {"download dies half-way",
       [](ReleaseServer& t) {
         // The true flag on this route breaks off the download, so the error comes from the GET
         // after the transfer has started.
         t.server.set("/v1.10.0/" + archiveName(), StaticHttpServer::Route{200, t.archive, true});
       },
       "GET http"},
  };
  // Each pass resets the digest library, republishes, breaks one thing and reinstalls the old
  // plugin and executable, so every case starts from the same state in the shared folders.
  for (const auto& c : cases) {
    setDigestLibraryForTesting("");  // the previous case's stand-in, if any
    publish("1.10.0", "new-binary-bytes");
    c.breakIt(*this);
    auto dir = installOldPlugin("1.9.0");
    auto exe = fakeExecutable();
    Report report;
    auto st = upgrade(ctx, "1.9.0", exe, dir, report);
    ASSERT_FALSE(st.ok()) << c.name;
    EXPECT_EQ(st.error().message().rfind(c.wantPrefix, 0), 0u) << c.name << ": " << st.error().message();
    EXPECT_EQ(readAll(exe), "old-binary") << c.name;
    EXPECT_EQ(pluginVersion(dir), "1.9.0") << c.name;
    EXPECT_EQ(readAll(dir / "manifest.json"), "old") << c.name;
    // Besides leaving both files intact, the report must not claim any change.
    EXPECT_FALSE(report.pluginChanged || report.binaryChanged) << c.name;
    // Nothing unverified got as far as the pairing step.
    EXPECT_FALSE(stdfs::exists(dir.parent_path() / "pairing-secret")) << c.name;
  }
}

// The 404 error names the full archive URL and the status line.
TEST_F(ReleaseServer, Archive404NamesUrlAndStatus) {
  server.remove("/v1.10.0/" + archiveName());
  Report report;
  auto st = upgrade(ctx, "1.9.0", fakeExecutable(), installOldPlugin("1.10.0"), report);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "GET " + server.url() + "/v1.10.0/" + archiveName() + ": 404 Not Found");
}

// As root the folder permission would not bite, so the upgrade then runs in a
// child process that has dropped to an unprivileged user.
TEST_F(ReleaseServer, UnwritableExecutableFolder) {
  // Everything is opened to all users so an unprivileged child can reach it, then only the
  // executable's folder is made read-only.
  auto dir = installOldPlugin("1.9.0");
  auto exe = fakeExecutable();
  ::chmod(home.path().c_str(), 0777);
  for (auto& e : stdfs::recursive_directory_iterator(home.path())) ::chmod(e.path().c_str(), e.is_directory() ? 0777 : 0666);
  ::chmod(exe.c_str(), 0755);
  ::chmod(exe.parent_path().c_str(), 0555);

  // notWritable receives the path that the upgrade could not replace.
  auto attempt = [&](std::string& notWritable, Report& report) { return upgrade(ctx, "1.9.0", exe, dir, report, &notWritable); };
  std::string message;
  bool permission = false, pluginChanged = false;
  std::string notWritable;
  // The child's result is one string: P or E for the error kind, 1 or 0 for pluginChanged, then
  // the unwritable path, a newline and the message.
  if (::geteuid() == 0) {
    auto out = vd::testing::runAsNobody([&] {
      Report report;
      std::string nw;
      auto st = attempt(nw, report);
      return st.ok() ? std::string("ok")
                     : std::string(st.error().is(ErrorKind::Permission) ? "P" : "E") +
                           (report.pluginChanged ? "1" : "0") + nw + "\n" + st.error().message();
    });
    ASSERT_TRUE(out) << "child failed";
    ASSERT_NE(*out, "ok");
    permission = (*out)[0] == 'P';
    pluginChanged = (*out)[1] == '1';
    auto nl = out->find('\n');
    // The characters from index 2 up to the newline are the path; for "P1/h/bin/vellumdock\n…"
    // that is /h/bin/vellumdock.
    notWritable = out->substr(2, nl - 2);
    message = out->substr(nl + 1);
  } else {
    Report report;
    auto st = attempt(notWritable, report);
    ASSERT_FALSE(st.ok());
    permission = st.error().is(ErrorKind::Permission);
    pluginChanged = report.pluginChanged;
    message = st.error().message();
  }
  ::chmod(exe.parent_path().c_str(), 0755);
  EXPECT_TRUE(permission) << message;
  // The reported path is the resolved executable path, not the path as passed in.
  EXPECT_EQ(notWritable, stdfs::canonical(exe).string());
  EXPECT_EQ(message.rfind("can't replace " + notWritable + ": ", 0), 0u) << message;
  // The plugin went first and stays recorded.
  EXPECT_TRUE(pluginChanged);
  EXPECT_EQ(readAll(exe), "old-binary");
  // The plugin was upgraded to 1.10.0 before the binary step failed, and it is not rolled back.
  EXPECT_EQ(pluginVersion(dir), "1.10.0");
}

}  // namespace
}  // namespace vd::release
