#include "preview/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "preview/base64.hpp"
#include "util/fs.hpp"

namespace vd::preview {

namespace stdfs = std::filesystem;

Status makeFolders(const stdfs::path& dir) {
  std::vector<stdfs::path> missing;
  std::error_code ec;
  for (stdfs::path p = dir; !p.empty() && !stdfs::exists(stdfs::symlink_status(p, ec)); p = p.parent_path()) {
    missing.push_back(p);
    if (!p.has_relative_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0755) == 0) ::chmod(it->c_str(), 0755);  // whatever the umask
    else if (errno != EEXIST) return fs::errnoError(errno, it->string());
  }
  if (!stdfs::is_directory(dir, ec)) return fs::errnoError(ENOTDIR, dir.string());
  return {};
}

Result<size_t> writeNewFile(const stdfs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return fs::errnoError(errno, "open " + path.string());
  // The mode passed to open is reduced by the umask; the files are rw-r--r--.
  ::fchmod(fd, 0644);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fs::errnoError(err, "write " + path.string());
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return fs::errnoError(errno, "close " + path.string());
  return done;
}

Result<size_t> writeBase64(const std::string& b64, const stdfs::path& outputPath) {
  auto bytes = base64Decode(b64);
  if (!bytes) return bytes.error().wrap("base64 decode");
  if (auto made = makeFolders(outputPath.parent_path()); !made) return made.error().wrap("mkdir");
  auto written = writeNewFile(outputPath, *bytes);
  if (!written && written.error().is(ErrorKind::AlreadyExists))
    return Error("file already exists at outputPath: " + outputPath.string(), ErrorKind::AlreadyExists);
  return written;
}

}  // namespace vd::preview
