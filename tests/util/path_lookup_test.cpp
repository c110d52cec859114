/*
 * Tests lookPath against a temporary folder tree. writeFile creates executable and non-executable
 * candidates, and ScopedSearch sets PATH and the working folder for each case, restoring both at
 * scope end. The cases show that only absolute PATH entries are searched, in order, and that the
 * first executable regular file is returned. An empty path means nothing was found.
 */
#include "util/path_lookup.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace vd {
namespace {

namespace stdfs = std::filesystem;

// Parent folders are created first so that any depth of path works. The permissions are set after
// writing, so the file's final mode is exactly the given one.
void writeFile(const stdfs::path& p, stdfs::perms mode) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p) << "#!/bin/sh\n";
  stdfs::permissions(p, mode);
}

// Sets PATH and the working folder for one scope.
class ScopedSearch {
 public:
  // The current folder is captured in the initializer, before the constructor body changes it.
  ScopedSearch(const std::string& path, const stdfs::path& cwd) : oldCwd_(stdfs::current_path()) {
    // Whether PATH was set is recorded, so the destructor can unset it again rather than leave it
    // set to an empty value.
    if (const char* old = std::getenv("PATH")) oldPath_ = old;
    setenv("PATH", path.c_str(), 1);
    stdfs::current_path(cwd);
  }
  ~ScopedSearch() {
    if (oldPath_) setenv("PATH", oldPath_->c_str(), 1);
    else unsetenv("PATH");
    stdfs::current_path(oldCwd_);
  }

 private:
  std::optional<std::string> oldPath_;
  stdfs::path oldCwd_;
};

TEST(LookPath, FirstAbsoluteExecutableFile) {
  testing::TempDir t;
  const auto exec = stdfs::perms::owner_all;
  const auto plain = stdfs::perms::owner_read | stdfs::perms::owner_write;
  writeFile(t / "a/tool", plain);          // not executable
  stdfs::create_directories(t / "b/tool");  // a folder, not a file
  writeFile(t / "c/tool", exec);
  writeFile(t / "d/tool", exec);
  writeFile(t / "rel/tool", exec);  // reachable only through a relative entry
  // The working folder is the temp root during the search, so this file would be found if empty or
  // relative entries meant the current folder.
  writeFile(t / "tool", exec);      // reachable only through an empty entry
  const std::string a = (t / "a").string(), b = (t / "b").string(), c = (t / "c").string(),
                    d = (t / "d").string();

  struct Case {
    const char* name;
    std::string path;
    std::string program;
    stdfs::path want;
  };
  // The first case skips a non-executable file and a folder named tool before reaching c. A
  // program name containing a slash, or an empty name, gives an empty path.
  const Case cases[] = {
      {"skips what is not an executable file", a + ":" + b + ":" + c + ":" + d, "tool", t / "c/tool"},
      {"order decides", d + ":" + c, "tool", t / "d/tool"},
      {"relative entry skipped", "rel:" + d, "tool", t / "d/tool"},
      {"empty entries skipped", "::" + a, "tool", {}},
      {"only relative entries", "rel:.", "tool", {}},
      {"unset-like empty PATH", "", "tool", {}},
      {"not found", c, "other", {}},
      {"a name with a slash is not looked up", c, "c/tool", {}},
      {"empty name", c, "", {}},
  };
  for (const auto& cs : cases) {
    // Each case gets its own ScopedSearch, so PATH and the working folder are restored before the
    // next case.
    ScopedSearch s(cs.path, t.path());
    EXPECT_EQ(lookPath(cs.program), cs.want) << cs.name;
  }
}

}  // namespace
}  // namespace vd
