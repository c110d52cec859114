/*
 * Creates a uniquely named folder under the system temporary directory on construction and deletes
 * it, with its contents, on destruction; copying is disabled so that one object owns each folder.
 */
#pragma once
// A fresh temporary folder removed at the end of the test.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace vd::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vd-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in the writable buffer itself, so the template must
    // stay a mutable string.
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // Owner permissions are restored first so that remove_all can enter folders a test made
    // unreadable; the error_code keeps both steps from throwing in a destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& s) const { return path_ / s; }

 private:
  std::filesystem::path path_;
};

}  // namespace vd::testing
