// `vellumdock upgrade` as a user runs it: a copy of the program in a
// temporary folder upgrades itself from a local release server that serves
// a release tree built from this build ("1.10.0").
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "release/plugin.hpp"
#include "support/eventually.hpp"
#include "support/process.hpp"
#include "support/static_http_server.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"

namespace vd::release {
namespace {

namespace stdfs = std::filesystem;
using vd::testing::rawRequest;
using vd::testing::StaticHttpServer;
using vd::testing::TempDir;

// Registers each regular file under the tree at its path relative to the tree root, with forward
// slashes and a leading slash, so that tree/v1.10.0/checksums.txt is served as
// /v1.10.0/checksums.txt. Directories are skipped. value() does not let a failed read go through
// as empty content; the failure surfaces during SetUp.
void serveTree(StaticHttpServer& server, const stdfs::path& tree) {
  for (auto& e : stdfs::recursive_directory_iterator(tree)) {
    if (!e.is_regular_file()) continue;
    auto rel = "/" + stdfs::relative(e.path(), tree).generic_string();
    server.set(rel, fs::readFile(e.path()).value());
  }
}

class UpgradeCommand : public ::testing::Test {
 protected:
  // The release tree is served again before each test, so every test starts from the same contents
  // and may overwrite single paths afterwards, as the checksum test does. bin lives inside the
  // temporary home, so the copied program, any renamed file and any symlink are removed with that
  // home.
  void SetUp() override {
    serveTree(server, VD_NEXT_RELEASE_TREE);
    bin = home.path() / "bin";
    stdfs::create_directories(bin);
  }

  // args is taken by value so the executable can be put in front as argv[0]. Every run gets the
  // same four variables: HOME points at the temporary home so the program's .vellumdock state
  // lands there, and the bucket URL points at the local server.
  vd::testing::ProcessResult run(const stdfs::path& exe, std::vector<std::string> args) {
    args.insert(args.begin(), exe.string());
    return vd::testing::runProcess(args, {{"HOME", home.path().string()},
                                          {"VELLUMDOCK_BUCKET_URL", server.url()},
                                          {"VELLUMDOCK_TEST_PORTS", "1"},
                                          {"VELLUMDOCK_NO_UPDATE_CHECK", ""}});
  }

  // overwrite_existing lets a second copy under the same name in one test replace the file instead
  // of failing.
  stdfs::path copyProgram(const std::string& name) {
    auto exe = bin / name;
    stdfs::copy_file(VD_BINARY, exe, stdfs::copy_options::overwrite_existing);
    return exe;
  }

  StaticHttpServer server;
  TempDir home;
  stdfs::path bin;
};

// The copied program reports 1.9.0 before the upgrade and 1.10.0 after it, so the binary at exe
// has been replaced in place, not just beside it.
TEST_F(UpgradeCommand, UpgradesCopyAndPlugin) {
  auto exe = copyProgram("vellumdock");
  auto r = run(exe, {"upgrade"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto pluginDir = home.path() / ".vellumdock" / "vellumdock-plugin";
  EXPECT_NE(r.out.find("Installed the Figma plugin 1.10.0 in " + pluginDir.string()), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Updated vellumdock 1.9.0 → 1.10.0. Restart your AI clients so they load it."),
            std::string::npos)
      << r.out;
  // The plugin folder under the temporary home must hold the served release's version, not only a
  // message that says so.
  EXPECT_EQ(pluginVersion(pluginDir), "1.10.0");
  // The released plugin is the built one: its manifest, the bundle with the
  // release's version stamped in (what its hello says), the inlined UI.
  auto manifest = vd::fs::readFile(pluginDir / "manifest.json");
  ASSERT_TRUE(manifest) << manifest.error().message();
  // dynamic-page document access in the manifest marks this as the built plugin rather than some
  // other zip.
  EXPECT_NE(manifest->find(R"("documentAccess": "dynamic-page")"), std::string::npos) << *manifest;
  auto code = vd::fs::readFile(pluginDir / "code.js");
  ASSERT_TRUE(code) << code.error().message();
  EXPECT_NE(code->find(R"("1.10.0")"), std::string::npos);
  auto ui = vd::fs::readFile(pluginDir / "ui.html");
  ASSERT_TRUE(ui) << ui.error().message();
  EXPECT_EQ(ui->find("<script src="), std::string::npos) << "ui.html must be self-contained";
  EXPECT_NE(ui->find("ws://"), std::string::npos);
  // Paired with this user: the secret from the home, in place of the placeholder.
  auto secret = vd::fs::readFile(home.path() / ".vellumdock" / "pairing-secret");
  ASSERT_TRUE(secret) << secret.error().message();
  // The stored secret is 65 bytes, and only its first 64 are looked for in ui.html, so the last
  // byte of the file does not have to appear there.
  ASSERT_EQ(secret->size(), 65u);
  EXPECT_NE(ui->find(secret->substr(0, 64)), std::string::npos);
  EXPECT_EQ(ui->find("__VELLUMDOCK_PAIRING_SECRET__"), std::string::npos);
  // The same path now runs the new binary, which confirms that the in-place replacement took
  // effect.
  EXPECT_EQ(run(exe, {"--version"}).out, "1.10.0\n");

  // Everything current now.
  auto again = run(exe, {"upgrade"});
  // A second upgrade with nothing newer must exit 0 and print exactly this one line, with no
  // download or install messages.
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, "vellumdock 1.10.0 and plugin 1.10.0 are up to date.\n");
}

TEST_F(UpgradeCommand, WorksFromADeletedWorkingFolder) {
  // The shell enters a folder, deletes it and runs the program there.
  auto exe = copyProgram("vellumdock");
  auto gone = home.path() / "gone";
  stdfs::create_directories(gone);
  // sh receives the folder as $0 and the program as $1. It enters the folder, removes it, and then
  // exec replaces the shell, so the program starts with a working directory that no longer exists
  // and its exit code becomes the shell's.
  auto r = run("/bin/sh", {"-c", "cd \"$0\" && rmdir \"$0\" && exec \"$1\" upgrade", gone.string(), exe.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Updated vellumdock 1.9.0 → 1.10.0."), std::string::npos) << r.out << r.err;
  EXPECT_EQ(pluginVersion(home.path() / ".vellumdock" / "vellumdock-plugin"), "1.10.0");
}

TEST_F(UpgradeCommand, LegacyNamedExecutableIsRenamedFirst) {
  // The binary is copied under the old name, so the upgrade finds itself running as loom-ink.
  auto exe = copyProgram("loom-ink");
  auto r = run(exe, {"upgrade"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The message names the canonical path of bin, so it matches the program's resolved path even
  // when the temporary home is reached through a symlink.
  EXPECT_NE(r.out.find("Renamed the CLI to " + (stdfs::canonical(bin) / "vellumdock").string() +
                       "; loom-ink still starts it."),
            std::string::npos)
      << r.out;
  // The old name stays as a symlink, and starting the program through either name gives the
  // upgraded version.
  EXPECT_TRUE(stdfs::is_symlink(bin / "loom-ink"));
  EXPECT_EQ(run(bin / "vellumdock", {"--version"}).out, "1.10.0\n");
  EXPECT_EQ(run(bin / "loom-ink", {"--version"}).out, "1.10.0\n");
}

// A copy still serving as leader from the upgraded path: after the upgrade
// the port holder reports the old version and the same file.
TEST_F(UpgradeCommand, PortStillServedByTheOldProcess) {
  auto exe = copyProgram("vellumdock");
  // The port is derived from the process ID to spread parallel test processes apart: pid 123456
  // gives 123456 % 10000 = 3456, so port 23456. Every result lies between 20000 and 29999.
  int port = 20000 + static_cast<int>(::getpid() % 10000);
  // The leader runs from the same file that will be upgraded. It gets no bucket URL, and its
  // update check is switched off.
  vd::testing::Process leader({exe.string(), "--port", std::to_string(port)},
                             {{"HOME", home.path().string()}, {"VELLUMDOCK_NO_UPDATE_CHECK", "1"}});
  ASSERT_TRUE(leader.started());
  // Wait (generously) until it answers /ping.
  bool up = vd::testing::eventually(
      [&] { return rawRequest(port, "GET", "/ping").body.find("\"loom-ink\"") != std::string::npos; }, std::chrono::seconds(10));
  ASSERT_TRUE(up) << "the leader did not start";

  // runProcess is called directly instead of run(), because VELLUMDOCK_TEST_PORTS has to name the
  // leader's port rather than "1".
  auto r = vd::testing::runProcess({exe.string(), "upgrade"}, {{"HOME", home.path().string()},
                                                               {"VELLUMDOCK_BUCKET_URL", server.url()},
                                                               {"VELLUMDOCK_TEST_PORTS", std::to_string(port)},
                                                               {"VELLUMDOCK_NO_UPDATE_CHECK", ""}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The upgrade still exits 0. The running old process is reported instead of being treated as a
  // failure.
  EXPECT_NE(r.out.find("Port " + std::to_string(port) +
                       " is still served by the old vellumdock 1.9.0 process. Restart your AI clients to load 1.10.0.\n"),
            std::string::npos)
      << r.out;
}

TEST_F(UpgradeCommand, ChecksumMismatchChangesNothing) {
  // Replaces the served checksum list for this release with one whose digest the test expects not
  // to match the served plugin zip.
  server.set("/v1.10.0/checksums.txt", std::string(64, '0') + "  vellumdock-plugin.zip\n");
  auto exe = copyProgram("vellumdock");
  auto r = run(exe, {"upgrade"});
  // On the mismatch the program exits 1, keeps reporting 1.9.0 and creates no plugin folder, so
  // neither the binary nor the plugin has been touched.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("vellumdock: checksum mismatch for vellumdock-plugin.zip"), std::string::npos) << r.err;
  EXPECT_EQ(run(exe, {"--version"}).out, "1.9.0\n");
  EXPECT_FALSE(stdfs::exists(home.path() / ".vellumdock" / "vellumdock-plugin"));
}

}  // namespace
}  // namespace vd::release
