/*
 * Checks the release server for the latest version and upgrades the plugin folder and the
 * executable to it. upgrade reads latest/version.txt and compares it with the program's and the
 * plugin's versions. It then downloads checksums.txt and each needed file through fetchVerified,
 * which rejects a digest mismatch. Only after every download is verified does it install the
 * plugin, then swap the executable using binaryFromArchive and replaceExecutable. On Windows the
 * replaced executable is kept as a .old file, which cleanupOld deletes later.
 */
#include "release/upgrade.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <sstream>

#include "release/archive_lib.hpp"
#include "release/plugin.hpp"
#include "release/version.hpp"
#include "util/digest.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/version.hpp"

namespace vd::release {

namespace stdfs = std::filesystem;

Result<std::string> latest(const ContextPtr& ctx) {
  auto body = get(ctx, baseURL() + "/latest/version.txt");
  if (!body) return body.error();
  std::string v = text::trim(*body);
  // A body that is not a version, such as a page served with status 200, is rejected.
  if (!isVersion(v)) return Error("latest/version.txt holds " + text::quote(v) + ", not a version", ErrorKind::Parse);
  return v;
}

std::string newer(const ContextPtr& ctx, const std::string& current) {
  // Empty means nothing to announce: a dev build, checks turned off, a failed or timed-out
  // look-up, or no newer version.
  if (dev(current) || updateCheckOff()) return {};
  auto [limited, cancel] = Context::withTimeout(ctx, std::chrono::seconds(2));
  auto newest = latest(limited);
  cancel();
  if (!newest || version::compare(*newest, current) <= 0) return {};
  return *newest;
}

std::map<std::string, std::string> parseChecksums(const std::string& text) {
  std::map<std::string, std::string> sums;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string digest, name, extra;
    // Lines with fewer or more than two fields are skipped.
    if (!(fields >> digest >> name) || (fields >> extra)) continue;
    if (!name.empty() && name[0] == '*') name.erase(0, 1);  // binary-mode marker
    // Digests are stored lowercased, and a repeated name keeps its last line. Example: "AB12
    // *vd.zip" maps vd.zip to ab12.
    sums[name] = text::toLower(digest);
  }
  return sums;
}

namespace {

Result<std::string> fetchVerified(const ContextPtr& ctx, const std::string& version, const std::string& name,
                                  const std::map<std::string, std::string>& sums, const UpgradeOptions& options) {
  auto want = sums.find(name);
  // A file the list does not name is never downloaded, so every body returned here has been
  // checked.
  if (want == sums.end()) {
    return Error("checksums.txt for " + version + " does not list " + name, ErrorKind::NotFound);
  }
  GetOptions g;
  // The callback captures options by reference and is used only during this get.
  if (options.progress) g.progress = [&](uint64_t got, uint64_t total) { options.progress(name, got, total); };
  auto data = get(ctx, baseURL() + "/v" + version + "/" + name, g);
  if (!data) return data.error();
  auto got = sha256Hex(*data);
  if (!got)
    return Error("cannot verify " + name + ": " + got.error().message() + "; nothing was changed", got.error().kind());
  if (*got != want->second) {
    return Error("checksum mismatch for " + name + ": got " + *got + ", want " + want->second + "; nothing was changed",
                 ErrorKind::Parse);
  }
  return data;
}

std::string randomSuffix() {
  // Seeded once per thread. The value is below 10^12 and only has to make a name clash unlikely,
  // since the O_EXCL open rejects a clash.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::to_string(rng() % 1000000000000ULL);
}

}  // namespace

Result<std::string> binaryFromArchive(const std::string& archiveData, const std::string& name) {
  // The archive library is reached through the ArchiveLib table from libarchive(); a failure there
  // is reported as a read error.
  auto loaded = libarchive();
  if (!loaded) return loaded.error().wrap("read archive");
  const ArchiveLib& api = **loaded;
  ArchiveReader a(api.readNew(), ArchiveReadFree{*loaded});
  if (!a) return Error("read archive: out of memory", ErrorKind::Io);
  api.supportFilterGzip(a.get());
  api.supportFormatTar(a.get());
  if (api.openMemory(a.get(), archiveData.data(), archiveData.size()) != ARCHIVE_OK) {
    return Error(std::string("read archive: ") + api.errorString(a.get()), ErrorKind::Parse);
  }
  archive_entry* entry = nullptr;
  for (;;) {
    int rc = api.nextHeader(a.get(), &entry);
    if (rc == ARCHIVE_EOF) return Error("archive has no " + name, ErrorKind::NotFound);
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      return Error(std::string("read archive: ") + api.errorString(a.get()), ErrorKind::Parse);
    }
    const char* p = api.entryPathname(entry);
    // Normalising lets ./vellumdock match vellumdock. Only a regular file with exactly that path
    // is taken; all other entries are skipped.
    std::string cleaned = stdfs::path(p ? p : "").lexically_normal().generic_string();
    if (cleaned != name || api.entryFiletype(entry) != AE_IFREG) continue;
    std::string out;
    char buf[64 * 1024];
    for (;;) {
      la_ssize_t n = api.readData(a.get(), buf, sizeof buf);
      if (n == 0) return out;
      if (n < 0) return Error(std::string("read archive: ") + api.errorString(a.get()), ErrorKind::Parse);
      // Content past kMaxDownloadBytes is cut off, and the prefix is returned.
      if (out.size() + static_cast<size_t>(n) > kMaxDownloadBytes) {
        out.append(buf, kMaxDownloadBytes - out.size());
        return out;
      }
      out.append(buf, static_cast<size_t>(n));
    }
  }
}

Status replaceExecutable(const stdfs::path& exe, const std::string& data) {
  // The temporary file sits next to the executable so the rename stays on one filesystem; O_EXCL
  // ensures a fresh file is created.
  stdfs::path tmp = exe.parent_path() / (".vellumdock-upgrade-" + randomSuffix());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
  if (fd < 0) return fs::errnoError(errno, "create " + tmp.string());
  // Removes the temporary file on every early return; keep is set only after the rename has moved
  // it into place.
  struct Cleanup {
    stdfs::path p;
    bool keep = false;
    ~Cleanup() {
      if (!keep) {
        std::error_code ec;
        stdfs::remove(p, ec);
      }
    }
  } cleanup{tmp};

  const char* ptr = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, ptr, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return fs::errnoError(e, "write " + tmp.string());
    }
    ptr += n;
    left -= static_cast<size_t>(n);
  }
  // fsync puts the new content on disk before the name points to it. 0755 is set explicitly
  // because open's mode is reduced by the umask.
  if (::fsync(fd) != 0 || ::fchmod(fd, 0755) != 0) {
    int e = errno;
    ::close(fd);
    return fs::errnoError(e, "write " + tmp.string());
  }
  if (::close(fd) != 0) return fs::errnoError(errno, "close " + tmp.string());

#if defined(_WIN32)
  // A running executable can be renamed but not overwritten, so it moves aside to .old first and
  // is moved back if the new file cannot take its place.
  stdfs::path old = exe;
  old += ".old";
  std::error_code ec;
  stdfs::remove(old, ec);
  stdfs::rename(exe, old, ec);
  if (ec) return fs::fsError(ec, "rename " + exe.string());
  stdfs::rename(tmp, exe, ec);
  if (ec) {
    std::error_code back;
    stdfs::rename(old, exe, back);
    return fs::fsError(ec, "rename " + tmp.string());
  }
#else
  // rename replaces exe in one step, so another process sees either the old file or the new one.
  if (::rename(tmp.c_str(), exe.c_str()) != 0) return fs::errnoError(errno, "rename " + tmp.string());
#endif
  cleanup.keep = true;
  return {};
}

void cleanupOld() {
#if defined(_WIN32)
  auto exe = fs::executablePath();
  if (!exe) return;
  std::error_code ec;
  // Deletes the .old left by replaceExecutable; failures are ignored.
  stdfs::remove(exe->string() + ".old", ec);
#endif
}

Status upgrade(const ContextPtr& ctx, const std::string& current, const stdfs::path& exe,
               const stdfs::path& pluginDir, Report& report, std::string* notWritablePath,
               const UpgradeOptions& options) {
  auto newest = latest(ctx);
  if (!newest) return newest.error();
  report.latest = *newest;
  report.pluginDir = pluginDir.string();
  report.binaryFrom = current;
  report.pluginFrom = pluginVersion(pluginDir);
  std::error_code ec;
  // exists with an error code yields false, so a folder that cannot be checked also counts as new.
  report.pluginNew = !stdfs::exists(pluginDir, ec);

  // An empty plugin version, from a missing folder or a missing version.txt, always needs an
  // install.
  bool pluginNeeded = report.pluginFrom.empty() || version::compare(report.pluginFrom, *newest) < 0;
  bool binaryNeeded = version::compare(current, *newest) < 0;
  // Already current: returns success without another download, with the report already filled in.
  if (!pluginNeeded && !binaryNeeded) return {};

  auto sumsText = get(ctx, baseURL() + "/v" + *newest + "/checksums.txt");
  if (!sumsText) return sumsText.error();
  auto sums = parseChecksums(*sumsText);

  // Everything is downloaded and verified before anything changes.
  std::string pluginZip, binary;
  if (pluginNeeded) {
    auto z = fetchVerified(ctx, *newest, kPluginZipName, sums, options);
    if (!z) return z.error();
    pluginZip = std::move(*z);
  }
  if (binaryNeeded) {
    auto archiveData = fetchVerified(ctx, *newest, archiveName(), sums, options);
    if (!archiveData) return archiveData.error();
    auto b = binaryFromArchive(*archiveData, executableName());
    if (!b) return b.error();
    binary = std::move(*b);
  }

  // The plugin is installed before the executable, so a later executable failure leaves the new
  // plugin in place with pluginChanged true.
  if (pluginNeeded) {
    if (auto st = installPlugin(pluginDir, *newest, pluginZip); !st) return st;
    report.pluginChanged = true;
  }
  if (binaryNeeded) {
    // canonical makes the replacement hit the file a link points to, such as the link
    // migrateBinary leaves under the old name, rather than the link itself.
    auto resolved = stdfs::canonical(exe, ec);
    if (ec) return fs::fsError(ec, "resolve " + exe.string());
    if (auto st = replaceExecutable(resolved, binary); !st) {
      // A permission failure records the path for the caller and keeps the Permission kind, with a
      // message naming the file.
      if (st.error().is(ErrorKind::Permission)) {
        if (notWritablePath) *notWritablePath = resolved.string();
        return Error("can't replace " + resolved.string() + ": " + st.error().message(), ErrorKind::Permission);
      }
      return st;
    }
    report.binaryChanged = true;
  }
  return {};
}

}  // namespace vd::release
