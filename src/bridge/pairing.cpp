/*
 * Creates, reads and checks the per-user pairing secret and writes it into the plugin's ui.html.
 * loadOrCreatePairingSecret first tries readSecretFile. Only a NotFound error leads to making the
 * folder and calling createSecretFile. That function writes random hex to a temporary file and
 * links it into place, falling back to reading the file when another creator got there first.
 * pairingSecretMatches and insertPairingSecret work on the resulting string without touching the
 * file.
 */
#include "bridge/pairing.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/fs.hpp"
#include "util/text.hpp"

namespace vd::bridge {

namespace stdfs = std::filesystem;

namespace {

constexpr size_t kSecretBytes = 32;
constexpr size_t kMaxFileBytes = 4096;

Result<std::string> randomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  size_t got = 0;
  while (got < bytes) {
    // getrandom can return fewer bytes than asked or be interrupted, so the loop asks for the rest
    // until all are filled, retrying on EINTR.
    ssize_t n = ::getrandom(raw.data() + got, bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fs::errnoError(errno, "read random bytes");
    }
    got += static_cast<size_t>(n);
  }
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char c : raw) {
    // Each byte becomes two lowercase hex digits, high nibble first, so 32 bytes give the 64
    // characters isPairingSecret expects.
    out += hex[c >> 4];
    out += hex[c & 0xF];
  }
  return out;
}

// The file's content, or NotFound; links are not followed.
Result<std::string> readSecretFile(const stdfs::path& file) {
  // O_NOFOLLOW makes open fail on a symbolic link instead of reading its target; a missing file is
  // the case loadOrCreatePairingSecret looks for as NotFound.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fs::errnoError(errno, "read " + file.string());
  std::string content;
  char buf[512];
  Status st;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      st = fs::errnoError(errno, "read " + file.string());
      break;
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
    // Reading stops once more than kMaxFileBytes are held, so an oversized file costs only a few
    // kilobytes; what was read still goes through the format check.
    if (content.size() > kMaxFileBytes) break;
  }
  // Only the owner may read it, whatever made it.
  struct stat sb {};
  // Permissions are tightened on the open descriptor only after a clean read, so a group- or
  // world-readable file becomes 0600; a failing fchmod is ignored.
  if (st && ::fstat(fd, &sb) == 0 && (sb.st_mode & 077) != 0) (void)::fchmod(fd, 0600);
  ::close(fd);
  if (!st) return st.error();
  // Surrounding whitespace, such as the newline createSecretFile writes, is trimmed before the
  // format check.
  std::string secret = text::trim(content);
  if (!isPairingSecret(secret)) {
    return Error("pairing secret file " + file.string() +
                     " is damaged: delete it, then reinstall the plugin with vellumdock upgrade",
                 ErrorKind::Parse);
  }
  return secret;
}

Status writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fs::errnoError(errno, "");
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Writes a new secret to a private temporary file and links it into place:
// link() refuses to replace an existing file, so of two creators racing, the
// first one's secret is the only one anybody reads.
Result<std::string> createSecretFile(const stdfs::path& file) {
  auto secret = randomHex(kSecretBytes);
  if (!secret) return secret.error();
  auto suffix = randomHex(8);
  if (!suffix) return suffix.error();
  stdfs::path tmp = file;
  tmp += ".tmp-" + *suffix;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fs::errnoError(errno, "create " + tmp.string());
  // fsync before linking means the file that appears under the real name already holds the full
  // secret and its newline.
  Status st = writeAll(fd, *secret + "\n");
  if (st && ::fsync(fd) != 0) st = fs::errnoError(errno, "");
  ::close(fd);
  if (!st) {
    ::unlink(tmp.c_str());
    return st.error().wrap("write " + tmp.string());
  }
  // errno is saved before unlink, which may change it. The temporary name is removed either way;
  // after a successful link the file stays reachable under the final name.
  int linked = ::link(tmp.c_str(), file.c_str());
  int err = errno;
  ::unlink(tmp.c_str());
  if (linked == 0) return secret;
  // EEXIST means another creator linked first; its file is read and returned, so both callers end
  // up with the same secret.
  if (err == EEXIST) return readSecretFile(file);
  return fs::errnoError(err, "create " + file.string());
}

}  // namespace

Result<stdfs::path> pairingSecretPath() {
  auto r = fs::roots();
  if (!r) return r.error();
  return r->home / ".vellumdock" / kPairingSecretFileName;
}

Result<std::string> loadOrCreatePairingSecret(const stdfs::path& file) {
  auto existing = readSecretFile(file);
  if (existing || !existing.error().is(ErrorKind::NotFound)) return existing;
  stdfs::path dir = file.parent_path();
  // mkdir with 0700 covers the usual case. ENOENT means a parent is missing too, so the whole
  // chain is created and only the last folder is set to owner-only, with a failure there ignored.
  // An existing folder keeps its permissions.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    if (errno != ENOENT) return fs::errnoError(errno, "create " + dir.string());
    std::error_code ec;
    stdfs::create_directories(dir, ec);
    if (ec) return fs::fsError(ec, "create " + dir.string());
    stdfs::permissions(dir, stdfs::perms::owner_all, ec);
  }
  return createSecretFile(file);
}

bool isPairingSecret(std::string_view s) {
  // Only exactly 64 characters from 0-9 and a-f pass; uppercase hex is refused.
  if (s.size() != kSecretBytes * 2) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool pairingSecretMatches(std::string_view expected, std::string_view given) {
  // An empty expected secret never matches, not even an empty given value.
  if (expected.empty()) return false;
  // Every byte of `given` is looked at, compared with the expected byte at
  // the same place (or a stand-in past its end); the length difference is
  // folded into the same accumulator.
  unsigned char diff = expected.size() == given.size() ? 0 : 1;
  for (size_t i = 0; i < given.size(); ++i) {
    unsigned char want = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
    diff |= static_cast<unsigned char>(want ^ static_cast<unsigned char>(given[i]));
  }
  volatile unsigned char result = diff;
  return result == 0;
}

Result<std::string> insertPairingSecret(std::string_view html, std::string_view secret) {
  size_t at = html.find(kPairingPlaceholder);
  size_t count = 0;
  // The search resumes one byte past each match; with no match the loop never runs, so count is 0
  // and the error reports zero occurrences.
  for (size_t pos = at; pos != std::string_view::npos; pos = html.find(kPairingPlaceholder, pos + 1)) ++count;
  if (count != 1) {
    return Error("plugin ui.html holds the pairing placeholder " + std::to_string(count) +
                     " times instead of once",
                 ErrorKind::InvalidArgument);
  }
  std::string out;
  out.reserve(html.size() + secret.size());
  // The text before and after the single placeholder is kept byte for byte; the reserve is
  // slightly larger than needed because the placeholder's length is dropped.
  out.append(html.substr(0, at));
  out.append(secret);
  out.append(html.substr(at + kPairingPlaceholder.size()));
  return out;
}

}  // namespace vd::bridge
