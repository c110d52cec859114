#pragma once
// A throw-away home, configuration folder and project for one test: the
// program's roots point at them, and PATH at an empty bin folder, so tests
// never see the real machine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "util/fs.hpp"

namespace vd::testing {

namespace stdfs = std::filesystem;

inline std::string slurp(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void spit(const stdfs::path& p, std::string_view data) {
  stdfs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline unsigned modeOf(const stdfs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

class TempRoots {
 public:
  TempRoots() {
    std::string tmpl = (stdfs::temp_directory_path() / "vd-clientconfig-XXXXXX").string();
    base = ::mkdtemp(tmpl.data());
    home = base / "home";
    config = home / ".config";
    project = base / "project";
    bin = base / "bin";
    for (const auto& d : {home, config, project, bin}) stdfs::create_directories(d);
    fs::Roots r;
    r.home = home;
    r.configHome = config;
    r.temp = base / "tmp";
    r.cwd = project;
    fs::overrideRoots(r);
    const char* old = std::getenv("PATH");
    oldPath_ = old ? old : "";
    ::setenv("PATH", bin.c_str(), 1);
  }
  ~TempRoots() {
    fs::overrideRoots(std::nullopt);
    ::setenv("PATH", oldPath_.c_str(), 1);
    std::error_code ec;
    stdfs::remove_all(base, ec);
  }
  TempRoots(const TempRoots&) = delete;
  TempRoots& operator=(const TempRoots&) = delete;

  // An executable named `name` on the test's PATH.
  void addExecutable(const std::string& name) {
    spit(bin / name, "#!/bin/sh\n");
    ::chmod((bin / name).c_str(), 0755);
  }

  stdfs::path base, home, config, project, bin;

 private:
  std::string oldPath_;
};

}  // namespace vd::testing
