/*
 * Installs the embedded skill bundle as a folder in a client's skills folder, and decides when an
 * existing folder there may be replaced. It builds metadata holding a SHA-256 digest for each
 * bundle file. It then writes the files plus a metadata marker through fs::installDir and reports
 * Installed, Updated or Unchanged. An existing folder is replaced only after readManagedSkill
 * accepts its marker and verifyManagedSkill finds exactly the listed files with matching digests;
 * otherwise an AlreadyExists error asks the user to move it. setupSkill then removes a verified
 * legacy folder beside it, and refreshStaleSkills reruns setup for each known folder whose marker
 * records an older bundle version.
 */
#include "clientconfig/skill.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "clientconfig/atomic_write.hpp"
#include "clientconfig/jsonc.hpp"
#include "clientconfig/skill_bundle.hpp"
#include "util/digest.hpp"
#include "util/fs.hpp"
#include "util/install_dir.hpp"
#include "util/text.hpp"
#include "util/version.hpp"

namespace vd::clientconfig {
namespace {

constexpr std::string_view kSkillName = "vellumdock";

// Every refusal to touch a folder is built here with AlreadyExists, so callers can tell a folder
// left alone from an I/O failure; `reason` names the check that failed.
Error unmanaged(const stdfs::path& folder, std::string_view reason) {
  return Error(fmt::format("existing unmanaged or modified {} skill at {} ({}); move or remove it before running setup",
                           kSkillName, folder.string(), reason),
               ErrorKind::AlreadyExists);
}

// Decodes metadata JSON of the expected shape (any manager or skill).
std::optional<SkillMetadata> decodeMetadata(std::string_view text) {
  auto v = json::parse(text);
  if (!v || !v->is_object()) return std::nullopt;
  const Json& o = *v;
  auto str = [&](const char* k) -> std::optional<std::string> {
    auto it = o.find(k);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  // Every field must be present with the right JSON type; one missing or mistyped field rejects
  // the whole document instead of falling back to a default.
  auto sv = o.find("schemaVersion");
  if (sv == o.end() || !sv->is_number_integer()) return std::nullopt;
  auto manager = str("manager"), skill = str("skill"), bundle = str("bundleVersion");
  auto files = o.find("files");
  if (!manager || !skill || !bundle || files == o.end() || !files->is_object()) return std::nullopt;
  SkillMetadata m;
  m.schemaVersion = sv->get<int>();
  m.manager = *manager;
  m.skill = *skill;
  m.bundleVersion = *bundle;
  // A single non-string digest rejects the whole map, so a partial file list is never returned.
  for (auto it = files->begin(); it != files->end(); ++it) {
    if (!it.value().is_string()) return std::nullopt;
    m.files[it.key()] = it.value().get<std::string>();
  }
  return m;
}

// Walks `dir` in lexical order; `visit` sees every entry but the folders it
// descends into.
Status walk(const stdfs::path& root, const stdfs::path& dir,
            const std::function<Status(const stdfs::path&, const stdfs::file_status&)>& visit) {
  std::error_code ec;
  std::vector<stdfs::path> entries;
  // Entries are collected and sorted first, so the visit order, and so the first error reported,
  // stays the same whatever order the directory yields.
  for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  if (ec) return fs::fsError(ec, dir.string());
  std::sort(entries.begin(), entries.end());
  for (const auto& p : entries) {
    // symlink_status does not follow links, so a link to a directory reaches `visit` as a link and
    // is never descended into.
    auto st = stdfs::symlink_status(p, ec);
    if (ec) return fs::fsError(ec, p.string());
    if (stdfs::is_directory(st)) {
      if (auto s = walk(root, p, visit); !s) return s;
      continue;
    }
    if (auto s = visit(p, st); !s) return s;
  }
  return okStatus();
}

// Accepts only a non-empty relative path with no '..' component, so it cannot leave the folder it
// is joined to; e.g. 'a/../../x' normalizes to '../x' and is rejected.
bool isSafeRelative(const stdfs::path& p) {
  if (p.empty() || p == "." || p.is_absolute()) return false;
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

Status writeFileMode(const stdfs::path& p, std::string_view data) {
  FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) return fs::errnoError(errno, "");
  // fwrite is skipped for empty data, so an empty file is still created; errno is captured only
  // when the write came up short.
  size_t n = data.empty() ? 0 : std::fwrite(data.data(), 1, data.size(), f);
  int err = (n != data.size()) ? errno : 0;
  // A close failure is reported only when the write succeeded, so the first error is the one
  // returned.
  if (std::fclose(f) != 0 && err == 0) err = errno;
  if (err) return fs::errnoError(err, "");
  ::chmod(p.c_str(), 0644);
  return okStatus();
}

SkillSetup installSkill(const stdfs::path& folder) {
  auto bundle = bundleFiles();
  if (!bundle) return {std::nullopt, bundle.error()};
  auto metadata = newSkillMetadata(*bundle);
  if (!metadata) return {std::nullopt, metadata.error()};
  const SkillMetadata& want = *metadata;
  // The same staging writer serves both a fresh install and a replacement, using the metadata
  // computed above, so the written marker matches what the equality check compares against.
  auto write = [&](const stdfs::path& staging) { return writeSkillDirectory(staging, *bundle, want); };

  std::error_code ec;
  auto st = stdfs::symlink_status(folder, ec);
  // Only a missing target is tolerated; any other inspection failure, such as permission denied,
  // aborts instead of being treated as absent.
  if (ec && ec != std::errc::no_such_file_or_directory)
    return {std::nullopt, fs::fsError(ec, "").wrap("inspect skill target " + folder.string())};
  // At this point ec can only be no_such_file_or_directory, so the target is absent and is
  // installed fresh.
  if (ec || !stdfs::exists(st)) {
    if (auto s = fs::installDir(folder, write); !s) return {std::nullopt, s.error()};
    return {SkillInstallResult{folder, SkillInstallStatus::Installed}, std::nullopt};
  }
  // A plain file or a symlink is refused, even a link to a directory, since symlink_status reports
  // the link itself.
  if (!stdfs::is_directory(st)) return {std::nullopt, unmanaged(folder, "target is not a directory")};
  auto have = readManagedSkill(folder);
  if (!have) return {std::nullopt, have.error()};
  // Verification runs before the equality check, so a current marker over edited files is still
  // refused and never reported as Unchanged.
  if (auto s = verifyManagedSkill(folder, kSkillMarker, *have); !s) return {std::nullopt, s.error()};
  // The defaulted equality compares every field, including each digest, so any change in bundle
  // content or version leads to Updated.
  if (*have == want) return {SkillInstallResult{folder, SkillInstallStatus::Unchanged}, std::nullopt};
  if (auto s = fs::installDir(folder, write); !s) return {std::nullopt, s.error()};
  return {SkillInstallResult{folder, SkillInstallStatus::Updated}, std::nullopt};
}

}  // namespace

std::string_view statusName(SkillInstallStatus s) {
  switch (s) {
    case SkillInstallStatus::Installed:
      return "installed";
    case SkillInstallStatus::Updated:
      return "updated";
    case SkillInstallStatus::Unchanged:
      return "unchanged";
  }
  // Reached only for a value outside the enum.
  return "unchanged";
}

std::optional<Error> joinErrors(const std::vector<Error>& errs) {
  if (errs.empty()) return std::nullopt;
  std::vector<std::string> msgs;
  for (const auto& e : errs) msgs.push_back(e.message());
  // The joined error takes the kind of the first error only; e.g. a Network error followed by an
  // AlreadyExists error yields Network.
  return Error(text::join(msgs, "\n"), errs.front().kind());
}

Result<SkillMetadata> newSkillMetadata(const std::map<std::string, std::string>& files) {
  SkillMetadata m;
  m.schemaVersion = 1;
  m.manager = std::string(kSkillName);
  m.skill = std::string(kSkillName);
  m.bundleVersion = std::string(kBundleVersion);
  for (const auto& [path, data] : files) {
    auto digest = sha256Hex(data);
    // The first digest failure aborts the whole metadata, naming the file.
    if (!digest) return digest.error().wrap("digest skill file " + path);
    m.files[path] = std::move(*digest);
  }
  return m;
}

std::string encodeSkillMetadata(const SkillMetadata& m) {
  // OrderedJson keeps insertion order, and files follow std::map order sorted by path, so the same
  // metadata always encodes to the same bytes.
  OrderedJson o = OrderedJson::object();
  o["schemaVersion"] = m.schemaVersion;
  o["manager"] = m.manager;
  o["skill"] = m.skill;
  o["bundleVersion"] = m.bundleVersion;
  OrderedJson files = OrderedJson::object();
  for (const auto& [p, d] : m.files) files[p] = d;
  o["files"] = std::move(files);
  return jsonc::encodeIndented(o) + "\n";
}

Result<SkillMetadata> readManagedSkill(const stdfs::path& folder) {
  const stdfs::path marker = folder / kSkillMarker;
  std::error_code ec;
  auto st = stdfs::symlink_status(marker, ec);
  // A missing marker means the folder is not ours, so this is a refusal, not an I/O error.
  if (ec == std::errc::no_such_file_or_directory || (!ec && !stdfs::exists(st)))
    return unmanaged(folder, "managed metadata is missing");
  if (ec) return fs::fsError(ec, "").wrap("inspect skill metadata " + marker.string());
  if (!stdfs::is_regular_file(st)) return unmanaged(folder, "managed metadata is not a regular file");
  auto text = fs::readFile(marker);
  if (!text) return Error("read skill metadata " + marker.string() + ": " + text.error().message(), text.error().kind());
  auto m = decodeMetadata(*text);
  if (!m) return unmanaged(folder, "managed metadata is invalid");
  // bundleVersion is deliberately not checked: an older or newer managed skill is still accepted
  // here and gets replaced if it verifies.
  if (m->schemaVersion != 1 || m->manager != kSkillName || m->skill != kSkillName || m->files.empty())
    return unmanaged(folder, "managed metadata is not recognized");
  return *m;
}

Status verifyManagedSkill(const stdfs::path& folder, std::string_view markerName, const SkillMetadata& m) {
  std::set<std::string> seen;
  Status walked = walk(folder, folder, [&](const stdfs::path& p, const stdfs::file_status& st) -> Status {
    // Links are refused before any other test, including a link named like the marker.
    if (stdfs::is_symlink(st)) return unmanaged(folder, "managed content contains a symbolic link");
    // Generic '/' separators make nested paths match the metadata keys on every platform.
    std::string rel = p.lexically_relative(folder).generic_string();
    // The marker is skipped because it is not listed in its own file map.
    if (rel == markerName) return okStatus();
    if (!stdfs::is_regular_file(st)) return unmanaged(folder, "managed content contains a non-regular file");
    auto want = m.files.find(rel);
    if (want == m.files.end()) return unmanaged(folder, "unexpected file " + rel);
    auto data = fs::readFile(p);
    // A read failure passes through as an I/O error and is not turned into a refusal.
    if (!data) return data.error();
    // Without a digest nothing can be judged: the folder is neither ours
    // unchanged nor proven modified.
    auto digest = sha256Hex(*data);
    if (!digest) return digest.error().wrap("check managed file " + (folder / rel).string());
    if (*digest != want->second) return unmanaged(folder, "managed file " + rel + " was modified");
    seen.insert(rel);
    return okStatus();
  });
  if (!walked) return walked;
  // Each seen path is a distinct key of m.files, so a smaller count means some listed file is
  // absent; e.g. 3 listed and 2 seen names the one missing path.
  if (seen.size() < m.files.size()) {
    std::vector<std::string> missing;
    for (const auto& [p, d] : m.files)
      if (!seen.count(p)) missing.push_back(p);
    return unmanaged(folder, "managed files are missing: " + text::join(missing, ", "));
  }
  return okStatus();
}

Status writeSkillDirectory(const stdfs::path& staging, const std::map<std::string, std::string>& files,
                           const SkillMetadata& m) {
  for (const auto& [path, data] : files) {
    // Normalizing before the check lets 'a/./b' through while still catching paths that climb out
    // through '..'.
    stdfs::path rel = stdfs::path(path).lexically_normal();
    if (!isSafeRelative(rel))
      return Error(fmt::format("embedded skill contains unsafe path {}", text::quote(path)), ErrorKind::InvalidArgument);
    stdfs::path dest = staging / rel;
    // Parent folders are created first, so nested bundle paths can be written.
    if (auto s = makeDirs(dest.parent_path()); !s) return s.error().wrap("create embedded skill directory");
    if (auto s = writeFileMode(dest, data); !s) return s.error().wrap("write embedded skill file " + path);
  }
  // The marker is written last, only after every content file was written.
  if (auto s = writeFileMode(staging / kSkillMarker, encodeSkillMetadata(m)); !s)
    return s.error().wrap("write skill metadata");
  return okStatus();
}

Status removeLegacySkill(const stdfs::path& folder) {
  const stdfs::path legacy = folder.parent_path() / kLegacySkillName;
  std::error_code ec;
  // Only a real folder is ours to judge; a link could lead anywhere.
  if (!stdfs::is_directory(stdfs::symlink_status(legacy, ec))) return okStatus();
  const stdfs::path marker = legacy / kLegacySkillMarker;
  if (!stdfs::is_regular_file(stdfs::symlink_status(marker, ec))) return okStatus();
  auto text = fs::readFile(marker);
  // An unreadable or unrecognized legacy marker is not an error; the folder is simply kept.
  if (!text) return okStatus();
  auto m = decodeMetadata(*text);
  // Unlike readManagedSkill, schemaVersion is not checked for the legacy marker.
  if (!m || m->manager != kLegacySkillName || m->skill != kLegacySkillName || m->files.empty()) return okStatus();
  // A legacy folder that fails verification is kept and reported with the verification error's
  // kind.
  if (auto s = verifyManagedSkill(legacy, kLegacySkillMarker, *m); !s)
    return Error(fmt::format("kept the old loom-ink skill at {}: {}", legacy.string(), s.error().message()),
                 s.error().kind());
  stdfs::remove_all(legacy, ec);
  if (ec) return fs::fsError(ec, "").wrap("remove the old loom-ink skill at " + legacy.string());
  return okStatus();
}

SkillSetup setupSkill(const stdfs::path& folder) {
  SkillSetup out = installSkill(folder);
  // Legacy cleanup is attempted only after a successful install; its failure sets `error` while
  // `result` stays set, so callers must check both fields.
  if (!out.result) return out;
  if (auto s = removeLegacySkill(folder); !s) out.error = s.error();
  return out;
}

bool hasManagedSkill(const stdfs::path& folder) {
  std::error_code ec;
  // Only checks that a marker entry exists, of any type, without reading or verifying it; the
  // second check looks for the legacy marker in the folder beside.
  if (stdfs::exists(stdfs::symlink_status(folder / kSkillMarker, ec))) return true;
  return stdfs::exists(stdfs::symlink_status(folder.parent_path() / kLegacySkillName / kLegacySkillMarker, ec));
}

Result<stdfs::path> skillPath(const Client& c, Scope scope, const stdfs::path& root) {
  auto dir = skillsFolder(c, scope, root);
  if (!dir) return dir.error();
  return *dir / kSkillName;
}

Result<stdfs::path> skillPath(std::string_view name, Scope scope, const stdfs::path& projectDir) {
  auto c = lookup(name);
  if (!c) return c.error();
  // A failed client lookup or project root is returned unchanged.
  auto root = projectRoot(projectDir);
  if (!root) return root.error();
  return skillPath(**c, scope, *root);
}

SkillBatch refreshStaleSkills(const stdfs::path& projectDir) {
  SkillBatch out;
  auto root = projectRoot(projectDir);
  // Without a project root nothing is refreshed and no error is reported.
  if (!root) return out;
  std::vector<stdfs::path> targets;
  for (const auto& c : registry()) {
    for (Scope s : {Scope::Project, Scope::User}) {
      auto p = skillPath(c, s, *root);
      // Several clients or scopes can share a skills folder; duplicates are dropped so each folder
      // is set up once, in discovery order.
      if (p && std::find(targets.begin(), targets.end(), *p) == targets.end()) targets.push_back(*p);
    }
  }
  std::vector<Error> errs;
  for (const auto& folder : targets) {
    std::error_code ec;
    const stdfs::path marker = folder / kSkillMarker;
    // Folders without a readable, decodable regular marker are skipped silently: only skills that
    // are already managed are refreshed, never newly installed.
    if (!stdfs::is_regular_file(stdfs::symlink_status(marker, ec))) continue;
    auto text = fs::readFile(marker);
    if (!text) continue;
    auto m = decodeMetadata(*text);
    if (!m) continue;
    // e.g. a marker at an older bundle version compares below kBundleVersion and is set up again;
    // an equal version is left alone without verifying its files.
    int cmp = version::compare(m->bundleVersion, kBundleVersion);
    if (cmp == 0) continue;
    // A newer skill is reported and kept, never downgraded.
    if (cmp > 0) {
      errs.emplace_back(fmt::format("vellumdock skill at {} is {}, newer than this binary's {}; upgrade the vellumdock binary",
                                    folder.string(), m->bundleVersion, kBundleVersion));
      continue;
    }
    // setupSkill still verifies the folder, so a stale skill that was edited becomes an error in
    // the batch and is not overwritten.
    SkillSetup r = setupSkill(folder);
    if (r.result) out.results.push_back(*r.result);
    if (r.error) errs.push_back(*r.error);
  }
  out.error = joinErrors(errs);
  return out;
}

}  // namespace vd::clientconfig
