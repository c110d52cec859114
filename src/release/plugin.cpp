/*
 * Locates the current and legacy plugin folders under the home root, reads the version a folder
 * records, and installs a release zip. installPlugin hands a staging folder to fs::installDir.
 * extractPluginFile fills that folder entry by entry, checking each name with relativeEntryPath.
 * pairUi then writes the pairing secret into ui.html, and version.txt is written last. Files are
 * created with open and filled with writeAll, so their modes and link handling are fixed at
 * creation.
 */
#include "release/plugin.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "bridge/pairing.hpp"
#include "util/fs.hpp"
#include "util/install_dir.hpp"
#include "util/text.hpp"

namespace vd::release {

namespace stdfs = std::filesystem;

// Cap for a single extracted entry, the same 256 MiB as a download.
inline constexpr uint64_t kMaxEntryBytes = 268435456;

Result<stdfs::path> pluginDir() {
  auto r = fs::roots();
  if (!r) return r.error();
  return r->home / ".vellumdock" / kPluginFolderName;
}

Result<stdfs::path> legacyPluginDir() {
  auto r = fs::roots();
  if (!r) return r.error();
  return r->home / ".loom-ink" / "loom-ink-plugin";
}

std::string pluginVersion(const stdfs::path& folder) {
  auto content = fs::readFile(folder / "version.txt");
  // A missing or unreadable version.txt reads as no version, which upgrade treats as a plugin that
  // needs installing.
  if (!content) return {};
  return text::trim(*content);
}

namespace {

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

Status writeAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    // Partial writes advance the pointer and loop, and EINTR retries. The error carries no
    // context, so callers wrap it.
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fs::errnoError(errno, "");
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
  return {};
}

// The entry's path inside the plugin folder, or an error for names outside it.
Result<stdfs::path> relativeEntryPath(const std::string& name) {
  std::string prefix = std::string(kPluginFolderName) + "/";
  if (!text::startsWith(name, prefix)) {
    return Error("plugin zip entry " + text::quote(name) + " is outside " + kPluginFolderName + "/",
                 ErrorKind::InvalidArgument);
  }
  std::string rest = name.substr(prefix.size());
  if (rest.empty()) return stdfs::path();
  // Example: vellumdock-plugin/a/../ui.html leaves ui.html, while vellumdock-plugin/../x leaves
  // ../x and is rejected below.
  stdfs::path p = stdfs::path(rest).lexically_normal();
  std::string s = p.generic_string();
  if (p.is_absolute() || s == ".." || text::startsWith(s, "../")) {
    return Error("plugin zip entry " + text::quote(name) + " escapes the plugin folder", ErrorKind::InvalidArgument);
  }
  // Entries that name the folder itself, such as vellumdock-plugin/./, map to the empty path,
  // which the caller skips.
  if (s == "." || s == "./") return stdfs::path();
  return p;
}

Status extractPluginFile(archive* a, archive_entry* entry, const stdfs::path& staging) {
  std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
  auto rel = relativeEntryPath(name);
  if (!rel) return rel.error();
  if (rel->empty()) return {};
  stdfs::path dest = staging / *rel;
  std::error_code ec;
  auto type = archive_entry_filetype(entry);
  if (type == AE_IFDIR) {
    stdfs::create_directories(dest, ec);
    if (ec) return fs::fsError(ec, "extract " + text::quote(name));
    return {};
  }
  // Links and other special entries are refused, so nothing in staging can point outside it.
  if (type != AE_IFREG) {
    return Error("plugin zip entry " + text::quote(name) + " is not a regular file", ErrorKind::InvalidArgument);
  }
  stdfs::create_directories(dest.parent_path(), ec);
  if (ec) return fs::fsError(ec, "extract " + text::quote(name));
  // O_NOFOLLOW refuses a link at the destination; O_TRUNC lets a repeated name overwrite the
  // earlier entry's content.
  int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return fs::errnoError(errno, "extract " + text::quote(name));
  uint64_t written = 0;
  char buf[64 * 1024];
  Status st;
  for (;;) {
    la_ssize_t n = archive_read_data(a, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      st = Error("open plugin zip entry " + text::quote(name) + ": " + archive_error_string(a), ErrorKind::Io);
      break;
    }
    // Longer content is cut at the limit.
    size_t take = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(n), kMaxEntryBytes - written));
    // Once the cap is reached, take is 0: the rest of the entry is still read to its end but
    // discarded.
    if (take > 0) {
      if (auto w = writeAll(fd, buf, take); !w) {
        st = w.error().wrap("extract " + text::quote(name));
        break;
      }
    }
    written += take;
  }
  ::fchmod(fd, 0644);
  ::close(fd);
  // fchmod sets 0644 whatever the umask is. The first read or write error is returned after the
  // file is closed.
  return st;
}

// Writes the user's pairing secret over the placeholder of the staged
// ui.html. The file then holds a secret: only its owner may read it.
Status pairUi(const stdfs::path& staging, const stdfs::path& secretFile) {
  stdfs::path ui = staging / "ui.html";
  auto html = fs::readFile(ui);
  if (!html) {
    // A zip without ui.html is reported as a bad zip rather than as a missing file.
    if (html.error().is(ErrorKind::NotFound)) {
      return Error("plugin zip has no vellumdock-plugin/ui.html", ErrorKind::InvalidArgument);
    }
    return html.error();
  }
  auto secret = bridge::loadOrCreatePairingSecret(secretFile);
  if (!secret) return secret.error().wrap("pairing secret");
  auto paired = bridge::insertPairingSecret(*html, *secret);
  if (!paired) return paired.error();
  std::error_code ec;
  // The extracted file is removed so that the O_EXCL open creates a new one with mode 0600,
  // instead of keeping the 0644 mode it was extracted with.
  stdfs::remove(ui, ec);
  int fd = ::open(ui.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fs::errnoError(errno, "write " + ui.string());
  Status st = writeAll(fd, paired->data(), paired->size());
  ::close(fd);
  if (!st) return st.error().wrap("write " + ui.string());
  return {};
}

}  // namespace

Status installPlugin(const stdfs::path& folder, const std::string& version, std::string_view zipData) {
  // Seekable zip reading: the streaming reader does not report links.
  auto open = [&]() -> Result<ArchivePtr> {
    // Each call builds a new reader over the same bytes. The probe confirms the zip opens before
    // installDir starts, and the callback then reads it from the beginning.
    ArchivePtr a(archive_read_new(), archive_read_free);
    archive_read_support_format_zip_seekable(a.get());
    if (archive_read_open_memory(a.get(), zipData.data(), zipData.size()) != ARCHIVE_OK) {
      return Error(std::string("read plugin zip: ") + archive_error_string(a.get()), ErrorKind::Parse);
    }
    return a;
  };
  auto probe = open();
  if (!probe) return probe.error();

  return fs::installDir(folder, [&](const stdfs::path& staging) -> Status {
    auto a = open();
    if (!a) return a.error();
    archive_entry* entry = nullptr;
    for (;;) {
      int rc = archive_read_next_header(a->get(), &entry);
      if (rc == ARCHIVE_EOF) break;
      // Warnings are tolerated; any other status stops the install with a parse error.
      if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
        return Error(std::string("read plugin zip: ") + archive_error_string(a->get()), ErrorKind::Parse);
      }
      if (auto st = extractPluginFile(a->get(), entry, staging); !st) return st;
    }
    std::error_code ec;
    // Checked after extraction, because the manifest may come at any point in the entry order.
    if (!stdfs::is_regular_file(staging / "manifest.json", ec)) {
      return Error("plugin zip has no vellumdock-plugin/manifest.json", ErrorKind::InvalidArgument);
    }
    // The zip has been verified against its checksum by now; the secret
    // lives next to the plugin folder, in the program's folder.
    if (auto st = pairUi(staging, folder.parent_path() / bridge::kPairingSecretFileName); !st) return st;
    // version.txt is written only after extraction and pairing have succeeded, so a staged version
    // means those steps finished.
    std::ofstream v(staging / "version.txt", std::ios::binary | std::ios::trunc);
    v << version << "\n";
    v.close();
    if (!v) return Error("write version.txt in " + staging.string(), ErrorKind::Io);
    // A failure to set permissions is ignored, since the file is already written.
    stdfs::permissions(staging / "version.txt", stdfs::perms(0644), ec);
    return {};
  });
}

}  // namespace vd::release
