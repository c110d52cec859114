/*
 * Drives the setup and update commands: it resolves a client and its configuration path, merges
 * our server entry into the file's existing text in that client's dialect, and writes the result
 * atomically. writeConfig is the single write path. setup calls it once for a named client, while
 * refreshInstalled walks the whole registry, rewriting the entries a RefreshRule selects and
 * refreshing each distinct skills folder once. update is refreshInstalled with a rule that
 * rewrites every installed entry and every managed skill, and it turns an outcome with nothing
 * done into a not-set-up error.
 */
#include "clientconfig/clientconfig.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>

#include "clientconfig/atomic_write.hpp"
#include "clientconfig/project.hpp"
#include "util/fs.hpp"
#include "util/path_lookup.hpp"
#include "util/text.hpp"

namespace vd::clientconfig {
namespace {

// The file's text; a missing file is empty.
Result<std::string> readExisting(const stdfs::path& target) {
  // Only NotFound becomes empty text, so the merge builds a new file from nothing; any other read
  // failure is wrapped with the path.
  auto text = fs::readFile(target);
  if (text) return std::move(*text);
  if (text.error().is(ErrorKind::NotFound)) return std::string();
  return text.error().wrap("read config " + target.string());
}

// Whether every line break of the text is CRLF (and there is one).
bool allCRLF(std::string_view text) {
  // Example: "a\r\nb\r\n" has two CRLF breaks and gives true; "a\r\nb\n" stops at the bare LF;
  // text without any LF gives false, so a new or single-line file keeps the merger's LF breaks.
  size_t breaks = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    if (i == 0 || text[i - 1] != '\r') return false;
    ++breaks;
  }
  return breaks > 0;
}

}  // namespace

Status writeConfig(Scope scope, const stdfs::path& root, const stdfs::path& target, const Client& c,
                   const Options& options) {
  if (scope == Scope::Project) {
    // Checked before the file is read, so a project-scope target outside root is neither opened
    // nor written.
    if (auto s = checkInsideProject(root, target); !s) return s;
  }
  auto snippet = renderFor(c, options);
  if (!snippet) return snippet.error();
  auto existing = readExisting(target);
  if (!existing) return existing.error();
  std::string merged;
  // Codex keeps TOML and is merged as text; every other client is JSONC, merged under the client's
  // servers member.
  if (c.isCodex()) {
    auto r = mergeCodex(*existing, *snippet, target.string());
    if (!r) return r.error();
    merged = std::move(*r);
  } else {
    // On a parse failure the rendered snippet goes into the message so the user can add the entry
    // by hand, and the file is not written.
    auto r = mergeJSONC(*existing, *snippet, c.key, renderEntry(c, options));
    if (!r)
      return Error(fmt::format("parse {} config {}: {}; add this entry by hand:\n{}", c.name, target.string(),
                               r.error().message(), *snippet),
                   r.error().kind());
    // JSON strings hold no raw line breaks, so in a file that is CRLF
    // throughout, every bare LF is one we added.
    merged = allCRLF(*existing) ? withLineEnding(*r, "\r\n") : std::move(*r);
  }
  return writeAtomic(target, merged);
}

Result<stdfs::path> setup(std::string_view name, Scope scope, const stdfs::path& projectDir, const Options& options) {
  // Each step returns on its first error, so nothing is written unless the client, the project
  // root and the path all resolve.
  auto c = lookup(name);
  if (!c) return c.error();
  auto root = projectRoot(projectDir);
  if (!root) return root.error();
  auto target = configPath(**c, scope, *root);
  if (!target) return target.error();
  if (auto s = writeConfig(scope, *root, *target, **c, options); !s) return s.error();
  return *target;
}

Result<std::optional<Installed>> installedOptions(const stdfs::path& target, const Client& c) {
  // A missing file means no entry; a file that exists but cannot be read is an error, not an
  // absence.
  auto text = fs::readFile(target);
  if (!text) {
    if (text.error().is(ErrorKind::NotFound)) return std::optional<Installed>();
    return text.error().wrap("read config " + target.string());
  }
  if (c.isCodex()) return codexOptions(*text, target.string());
  return jsonOptions(*text, c, target.string());
}

std::string renamedCommand(std::string_view command) {
  // Splitting at the last slash or backslash handles both path styles. Example:
  // "/opt/bin/loom-ink.EXE" keeps the extension ".EXE" in its own case and becomes
  // "/opt/bin/vellumdock.EXE" if that file exists, otherwise it is returned unchanged.
  size_t sep = command.find_last_of("/\\");
  std::string_view base = sep == std::string_view::npos ? command : command.substr(sep + 1);
  std::string ext;
  if (base.size() >= 4 && text::toLower(base.substr(base.size() - 4)) == ".exe") {
    ext = std::string(base.substr(base.size() - 4));
    base.remove_suffix(4);
  }
  if (base != "loom-ink") return std::string(command);
  std::string candidate = "vellumdock" + ext;
  // A bare name is swapped only when lookPath finds the new executable on the search path, so the
  // client is not handed a command that cannot start.
  if (sep == std::string_view::npos) return lookPath(candidate).empty() ? std::string(command) : candidate;
  std::string joined = std::string(command.substr(0, sep + 1)) + candidate;
  std::error_code ec;
  return stdfs::exists(joined, ec) ? joined : std::string(command);
}

UpdateOutcome refreshInstalled(Scope scope, const stdfs::path& root, const RefreshRule& rule) {
  UpdateOutcome out;
  std::vector<Error> errs;
  std::vector<stdfs::path> handledSkills;
  for (const auto& c : registry()) {
    // User scope needs a user path function; project scope needs a project-relative file name.
    bool has = scope == Scope::User ? static_cast<bool>(c.user) : !c.project.empty();
    if (!has) continue;
    auto target = configPath(c, scope, root);
    if (!target) {
      // Errors are collected and the loop goes on, so one broken client does not stop the refresh
      // of the others.
      errs.push_back(target.error());
      continue;
    }
    auto installed = installedOptions(*target, c);
    if (!installed) {
      errs.push_back(installed.error());
    } else if (*installed && rule.rewritesEntry(**installed)) {
      // The installed arguments are kept; only the command may change, to the renamed executable.
      Options o{renamedCommand((*installed)->command), (*installed)->args};
      if (auto s = writeConfig(scope, root, *target, c, o); !s) errs.push_back(s.error());
      else out.configs.push_back(*target);
    }
    // Clients that share a skills folder get it refreshed once.
    auto skill = skillPath(c, scope, root);
    // A client without a skills path at this scope skips the skill step; a folder already seen for
    // an earlier client is skipped as well.
    if (!skill || std::find(handledSkills.begin(), handledSkills.end(), *skill) != handledSkills.end()) continue;
    handledSkills.push_back(*skill);
    if (!rule.refreshesSkill(*skill)) continue;
    SkillSetup r = setupSkill(*skill);
    // A skill setup can report a result and an error together, so both are checked independently.
    if (r.result) out.skills.push_back(*r.result);
    if (r.error) errs.push_back(*r.error);
  }
  // All collected failures become one error, so the outcome can list configs and skills that
  // succeeded alongside the failures.
  out.error = joinErrors(errs);
  return out;
}

UpdateOutcome update(Scope scope, const stdfs::path& projectDir) {
  auto root = projectRoot(projectDir);
  if (!root) {
    UpdateOutcome failed;
    failed.error = root.error();
    return failed;
  }
  RefreshRule everyEntry{
      .rewritesEntry = [](const Installed&) { return true; },
      .refreshesSkill = [](const stdfs::path& skill) { return hasManagedSkill(skill); },
  };
  UpdateOutcome out = refreshInstalled(scope, *root, everyEntry);
  // Nothing written and no error means no client had an entry or a managed skill at this scope,
  // which is reported as not set up.
  if (out.configs.empty() && out.skills.empty() && !out.error) {
    if (scope == Scope::User)
      out.error = Error("vellumdock is not set up at user scope; run `vellumdock setup <client> --scope user` first",
                        ErrorKind::NotFound);
    else
      out.error = Error(fmt::format("vellumdock is not set up in {}; run `vellumdock setup <client>` first",
                                    root->string()),
                        ErrorKind::NotFound);
  }
  return out;
}

}  // namespace vd::clientconfig
