// Creating export files below a root without following links, with openat2
// and with the element-by-element walk that stands in for it on kernels (or
// sandboxes) without it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/openat2.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>

#include "preview/output_file.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"

namespace vd::preview {
namespace {

namespace stdfs = std::filesystem;

std::string readAll(const stdfs::path& p) { return fs::readFile(p).value_or("<unreadable>"); }

mode_t modeOf(const stdfs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Resets the walk and the hook whatever a test does.
struct WalkGuard {
  explicit WalkGuard(BeneathWalk w) { setBeneathWalkForTesting(w); }
  ~WalkGuard() {
    setBeneathWalkForTesting(BeneathWalk::Auto);
    setBeneathHookForTesting(nullptr);
  }
};

class Beneath : public ::testing::TestWithParam<BeneathWalk> {
 protected:
  void SetUp() override {
    if (GetParam() == BeneathWalk::Openat2) requireOpenat2();
    if (IsSkipped() || HasFatalFailure()) return;
    root = tmp.path() / "root";
    outside = tmp.path() / "outside";
    stdfs::create_directories(root);
    stdfs::create_directories(outside);
  }

  // Asks the kernel directly, so a fault in the program's own probe fails
  // here instead of skipping the openat2 cases.
  void requireOpenat2() {
    struct open_how how {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    long fd = ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
    if (fd < 0) {
      int err = errno;
      ASSERT_TRUE(err == ENOSYS || err == EPERM) << "openat2 probe failed: " << std::strerror(err);
      GTEST_SKIP() << "the kernel refuses openat2 here (" << std::strerror(err)
                   << "); the element walk those kernels use is tested by the walk cases and BeneathFallback";
    }
    ::close(static_cast<int>(fd));
    ASSERT_TRUE(openat2Available()) << "the kernel has openat2 but the program's probe says it has not";
  }

  vd::testing::TempDir tmp;
  stdfs::path root, outside;
};

TEST_P(Beneath, CreatesFoldersAndTheFileExclusively) {
  WalkGuard guard(GetParam());
  mode_t old = ::umask(077);
  auto w = writeNewFileBeneath(root, "a/b/c.bin", "bytes");
  ::umask(old);
  ASSERT_TRUE(w.ok()) << w.error().message();
  EXPECT_EQ(*w, 5u);
  EXPECT_EQ(readAll(root / "a/b/c.bin"), "bytes");
  EXPECT_EQ(modeOf(root / "a"), 0755u);
  EXPECT_EQ(modeOf(root / "a/b"), 0755u);
  EXPECT_EQ(modeOf(root / "a/b/c.bin"), 0644u);

  // Existing folders are walked through, and the file is never replaced.
  ASSERT_TRUE(writeNewFileBeneath(root, "a/b/d.bin", "").ok());
  WriteStep step = WriteStep::Folders;
  auto again = writeNewFileBeneath(root, "a/b/c.bin", "other", &step);
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(again.error().is(ErrorKind::AlreadyExists));
  EXPECT_EQ(step, WriteStep::File);
  EXPECT_EQ(readAll(root / "a/b/c.bin"), "bytes");
}

TEST_P(Beneath, RefusesLinksAndPathsThatLeave) {
  WalkGuard guard(GetParam());
  stdfs::create_directories(root / "real");
  stdfs::create_directory_symlink(root / "real", root / "inner");  // even one that stays inside
  stdfs::create_directory_symlink(outside, root / "out");
  stdfs::create_symlink(outside / "target.bin", root / "dangling.bin");
  stdfs::create_directory_symlink(tmp.path() / "nowhere", root / "dangling-dir");
  std::ofstream(root / "file") << "x";
  struct Case {
    std::string rel;
    WriteStep step;
    ErrorKind kind;
    std::string message;  // "" to skip comparing it
  } cases[] = {
      {"out/x.bin", WriteStep::Folders, ErrorKind::Permission, ""},
      {"out/new/x.bin", WriteStep::Folders, ErrorKind::Permission, ""},
      {"inner/x.bin", WriteStep::Folders, ErrorKind::Permission, ""},
      {"dangling-dir/x.bin", WriteStep::Folders, ErrorKind::Permission, ""},
      {"file/x.bin", WriteStep::Folders, ErrorKind::NotFound, (root / "file").string() + ": not a directory"},
      {"dangling.bin", WriteStep::File, ErrorKind::AlreadyExists, ""},
      {"../outside/x.bin", WriteStep::File, ErrorKind::InvalidArgument, ""},
      {"a/../../outside/x.bin", WriteStep::File, ErrorKind::InvalidArgument, ""},
      {(outside / "x.bin").string(), WriteStep::File, ErrorKind::InvalidArgument, ""},
      {std::string("x.sh\0.bin", 9), WriteStep::File, ErrorKind::InvalidArgument, ""},
  };
  for (const auto& c : cases) {
    WriteStep step = c.step == WriteStep::File ? WriteStep::Folders : WriteStep::File;
    auto w = writeNewFileBeneath(root, c.rel, "data", &step);
    ASSERT_FALSE(w.ok()) << c.rel;
    EXPECT_EQ(w.error().kind(), c.kind) << c.rel << ": " << w.error().message();
    EXPECT_EQ(step, c.step) << c.rel;
    if (c.kind == ErrorKind::Permission) {
      EXPECT_NE(w.error().message().find("a symbolic link is in the way"), std::string::npos) << w.error().message();
    }
    if (!c.message.empty()) {
      EXPECT_EQ(w.error().message(), c.message);
    }
  }
  EXPECT_TRUE(stdfs::is_empty(outside));
  EXPECT_TRUE(stdfs::is_empty(root / "real"));
  EXPECT_FALSE(stdfs::exists(tmp.path() / "nowhere"));
  EXPECT_FALSE(stdfs::exists(root / "x.sh"));
}

// A folder swapped for a link at any point of the walk, after the folders
// before it were opened.
TEST_P(Beneath, FolderSwappedMidWalkIsRefused) {
  WalkGuard guard(GetParam());
  for (std::string swap : {"a", "a/b", "a/b/c"}) {
    SCOPED_TRACE(swap);
    stdfs::remove_all(root);
    stdfs::create_directories(root / "a/b/c");
    bool swapped = false;
    setBeneathHookForTesting([&](const stdfs::path& rel) {
      // openat2 opens the whole folder path at once: swap before that too.
      if (swapped || (rel != swap && rel != "a/b/c")) return;
      stdfs::rename(root / swap, tmp.path() / "moved");
      stdfs::create_directory_symlink(outside, root / swap);
      swapped = true;
    });
    auto w = writeNewFileBeneath(root, "a/b/c/x.bin", "data");
    setBeneathHookForTesting(nullptr);
    EXPECT_TRUE(swapped);
    ASSERT_FALSE(w.ok());
    EXPECT_TRUE(w.error().is(ErrorKind::Permission)) << w.error().message();
    EXPECT_TRUE(stdfs::is_empty(outside));
    stdfs::remove_all(tmp.path() / "moved");
  }
}

INSTANTIATE_TEST_SUITE_P(Walks, Beneath, ::testing::Values(BeneathWalk::Openat2, BeneathWalk::PerElement),
                         [](const auto& info) { return info.param == BeneathWalk::Openat2 ? "openat2" : "walk"; });

// Installs a seccomp filter that fails openat2 with `err`, as older kernels
// (ENOSYS) and some container sandboxes (EPERM) do. openat2 has the same
// number on every architecture, so the filter needs no architecture check.
bool denyOpenat2(int err) {
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(err) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog prog = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// Without openat2 the automatic walk falls back to openat and stays as
// strict. Run in a child: the filter cannot be taken off again.
TEST(BeneathFallback, WithoutOpenat2TheWalkStaysStrict) {
  for (int err : {ENOSYS, EPERM}) {
    SCOPED_TRACE(err);
    vd::testing::TempDir tmp;
    stdfs::path root = tmp.path() / "root", outside = tmp.path() / "outside";
    stdfs::create_directories(root / "a");
    stdfs::create_directories(outside);
    stdfs::create_directory_symlink(outside, root / "out");
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (!denyOpenat2(err)) _exit(10);
      if (::syscall(SYS_openat2, AT_FDCWD, "/", nullptr, 0) != -1 || errno != err) _exit(11);
      if (!writeNewFileBeneath(root, "a/new/x.bin", "data").ok()) _exit(12);
      auto refused = writeNewFileBeneath(root, "out/x.bin", "data");
      if (refused.ok() || !refused.error().is(ErrorKind::Permission)) _exit(13);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no filter, 11: openat2 not denied, 12: write failed, 13: link followed";
    EXPECT_EQ(readAll(root / "a/new/x.bin"), "data");
    EXPECT_TRUE(stdfs::is_empty(outside));
  }
}

}  // namespace
}  // namespace vd::preview
