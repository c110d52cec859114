/*
 * Holds the fixed table of supported clients and the functions that turn a client and a scope into
 * concrete paths. Each user path is a PathFn built on fs::roots() and evaluated only when asked
 * for, so a missing home or config folder fails that one lookup rather than the table. lookup
 * resolves names and aliases; configPath and skillsFolder choose between the project-relative
 * string and the user PathFn per scope; detected tests a client's markers against the search path,
 * the home folder and the project root.
 */
#include "clientconfig/clients.hpp"

#include <fmt/format.h>

#include "util/env.hpp"
#include "util/fs.hpp"
#include "util/path_lookup.hpp"
#include "util/text.hpp"

namespace vd::clientconfig {
namespace {

Result<stdfs::path> homeDir() {
  auto r = fs::roots();
  if (!r) return r.error().wrap("find home directory");
  // An empty home is reported as NotFound rather than producing a relative path.
  if (r->home.empty()) return Error("find home directory: $HOME is not set", ErrorKind::NotFound);
  return r->home;
}

Result<stdfs::path> configDir() {
  auto r = fs::roots();
  if (!r) return r.error().wrap("find user config directory");
  if (r->configHome.empty()) return Error("find user config directory: not known", ErrorKind::NotFound);
  return r->configHome;
}

// A path under the home folder, written with slashes.
PathFn inHome(std::string rel) {
  // rel is captured by value and joined at call time, so the path follows whatever roots are
  // current when it is called.
  return [rel]() -> Result<stdfs::path> {
    auto h = homeDir();
    if (!h) return h.error();
    return *h / stdfs::path(rel);
  };
}

PathFn inConfigDir(std::string rel) {
  return [rel]() -> Result<stdfs::path> {
    auto c = configDir();
    if (!c) return c.error();
    return *c / stdfs::path(rel);
  };
}

// Zed's user settings are taken from LOCALAPPDATA on Windows and from home/.config elsewhere, not
// from the configHome root.
Result<stdfs::path> zedUserSettings() {
#ifdef _WIN32
  std::string local = getEnv("LOCALAPPDATA");
  if (local.empty()) return Error("find Zed settings: LOCALAPPDATA is not set", ErrorKind::NotFound);
  return stdfs::path(local) / "Zed" / "settings.json";
#else
  auto h = homeDir();
  if (!h) return h.error();
  return *h / ".config" / "zed" / "settings.json";
#endif
}

// Fields are positional in Client's member order: name, display, aliases, project file, user
// PathFn, servers member, extra fields, keepArgs, commandArray, project skills, user skills, tool
// cap, detection markers. Table order decides which client an alias or name matches first and the
// order of update.
std::vector<Client> buildRegistry() {
  std::vector<Client> r;
  auto add = [&](Client c) { r.push_back(std::move(c)); };
  const Json stdio = {{"type", "stdio"}};
  // One PathFn shared by several clients, so their user skills resolve to the same folder and
  // refreshInstalled refreshes it once.
  const PathFn agentsUser = inHome(".agents/skills");

  add({"codex", "Codex", {}, ".codex/config.toml", nullptr, "", Json::object(), false, false,
       ".agents/skills", nullptr, 0, {".codex/", "~/.codex", "$codex"}});
  add({"claude-code", "Claude Code", {"claude"}, ".mcp.json", nullptr, "mcpServers", stdio, false, false,
       ".claude/skills", nullptr, 0, {".claude/", ".mcp.json", "~/.claude", "$claude"}});
  // Neither a project file nor a user PathFn, so configPath rejects this client at both scopes and
  // supports is false for both.
  add({"claude-desktop", "Claude Desktop", {}, "", nullptr, "mcpServers", Json::object(), false, false, "",
       nullptr, 0, {}});
  add({"antigravity", "Antigravity", {"antigrav"}, ".agents/mcp_config.json", nullptr, "mcpServers",
       Json::object(), false, false, ".agents/skills", nullptr, 0,
       {".agents/mcp_config.json", "~/.gemini/antigravity", "$antigravity"}});
  add({"opencode", "OpenCode", {"open-code"}, "opencode.json", nullptr, "mcp",
       Json{{"type", "local"}, {"enabled", true}}, false, true, ".agents/skills", nullptr, 0,
       {"opencode.json", "~/.config/opencode", "$opencode"}});
  add({"cursor", "Cursor", {}, ".cursor/mcp.json", inHome(".cursor/mcp.json"), "mcpServers", stdio, false,
       false, ".agents/skills", agentsUser, 40, {".cursor/", "~/.cursor", "$cursor"}});
  add({"vscode", "VS Code", {"code", "copilot"}, ".vscode/mcp.json", inConfigDir("Code/User/mcp.json"),
       "servers", stdio, false, false, ".agents/skills", agentsUser, 128,
       {".vscode/", "~/Library/Application Support/Code", "~/.config/Code", "$code"}});
  add({"gemini", "Gemini CLI", {"gemini-cli"}, ".gemini/settings.json", inHome(".gemini/settings.json"),
       "mcpServers", Json::object(), false, false, ".agents/skills", agentsUser, 0,
       {".gemini/", "~/.gemini/settings.json", "$gemini"}});
  add({"windsurf", "Windsurf", {}, "", inHome(".codeium/windsurf/mcp_config.json"), "mcpServers",
       Json::object(), false, false, "", agentsUser, 100, {"~/.codeium/windsurf", "$windsurf"}});
  add({"kiro", "Kiro", {}, ".kiro/settings/mcp.json", inHome(".kiro/settings/mcp.json"), "mcpServers",
       Json::object(), false, false, ".kiro/skills", inHome(".kiro/skills"), 0, {".kiro/", "~/.kiro", "$kiro"}});
  add({"cline", "Cline", {}, "", inHome(".cline/mcp.json"), "mcpServers", Json{{"disabled", false}}, true,
       false, "", inHome(".cline/skills"), 0, {"~/.cline", "$cline"}});
  // The user path here is the platform-dependent function itself instead of an inHome path.
  add({"zed", "Zed", {}, ".zed/settings.json", zedUserSettings, "context_servers",
       Json{{"env", Json::object()}}, true, false, ".agents/skills", agentsUser, 0,
       {".zed/", "~/.config/zed", "$zed"}});
  add({"qwen", "Qwen Code", {"qwen-code"}, ".qwen/settings.json", inHome(".qwen/settings.json"), "mcpServers",
       Json::object(), false, false, ".qwen/skills", inHome(".qwen/skills"), 0, {".qwen/", "~/.qwen", "$qwen"}});
  return r;
}

// Collapses lookup's error to null for the boolean helpers below.
const Client* findClient(std::string_view name) {
  auto c = lookup(name);
  return c ? *c : nullptr;
}

bool pathExists(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::exists(p, ec);
}

// Example: "$code" checks for code on the search path, "~/.cursor" checks home/.cursor, and
// ".vscode/" loses its trailing slashes and checks root/.vscode.
bool markerHolds(const std::string& marker, const stdfs::path& root) {
  if (marker.empty()) return false;
  if (marker[0] == '$') return !lookPath(marker.substr(1)).empty();
  if (text::startsWith(marker, "~/")) {
    auto h = homeDir();
    // A missing home makes the marker false rather than an error.
    return h && pathExists(*h / stdfs::path(marker.substr(2)));
  }
  std::string rel = marker;
  while (!rel.empty() && rel.back() == '/') rel.pop_back();
  return pathExists(root / stdfs::path(rel));
}

}  // namespace

std::string_view scopeName(Scope s) { return s == Scope::User ? "user" : "project"; }

Result<Scope> parseScope(std::string_view value) {
  if (value == "project") return Scope::Project;
  if (value == "user") return Scope::User;
  return Error(fmt::format("unsupported setup scope {} (choose project or user)", text::quote(value)),
               ErrorKind::InvalidArgument);
}

const std::vector<std::string>& legacyServerNames() {
  // Function-local statics are built once, on first use.
  static const std::vector<std::string> names = {"loom-ink", "quill-post"};
  return names;
}

const std::vector<Client>& registry() {
  static const std::vector<Client> r = buildRegistry();
  return r;
}

Result<const Client*> lookup(std::string_view name) {
  // Example: " Cursor " becomes "cursor" and matches by name; "copilot" matches the vscode alias.
  // The names vector is only used for the error message, which lists every client in table order.
  std::string want = text::toLower(text::trim(name));
  std::vector<std::string> names;
  for (const auto& c : registry()) {
    if (c.name == want) return &c;
    for (const auto& a : c.aliases)
      if (a == want) return &c;
    names.push_back(c.name);
  }
  return Error(fmt::format("unsupported client {} (choose {})", text::quote(name), text::join(names, ", ")),
               ErrorKind::InvalidArgument);
}

bool supports(std::string_view name, Scope scope) {
  const Client* c = findClient(name);
  if (!c) return false;
  // Same rule as refreshInstalled: a user PathFn for user scope, a project file name for project
  // scope.
  return scope == Scope::User ? static_cast<bool>(c->user) : !c->project.empty();
}

bool detected(std::string_view name, const stdfs::path& projectDir) {
  const Client* c = findClient(name);
  if (!c) return false;
  // A project root that cannot be resolved counts as not detected.
  auto root = projectRoot(projectDir);
  if (!root) return false;
  for (const auto& m : c->detect)
    if (markerHolds(m, *root)) return true;
  return false;
}

std::string toolCapNote(std::string_view name) {
  const Client* c = findClient(name);
  // A tool cap of zero means no known limit, and no note is printed.
  if (!c || c->toolCap == 0) return "";
  return fmt::format(
      "note: {} allows {} tools across all servers; vellumdock has {}. If tools go missing, turn off unused "
      "ones in its MCP settings.",
      c->display, c->toolCap, kToolCount);
}

// The error names the other scope when the client supports it. Example: Windsurf has only a user
// file, so at project scope it gets "use --scope user".
Result<stdfs::path> configPath(const Client& c, Scope scope, const stdfs::path& root) {
  if (scope == Scope::User) {
    if (c.user) return c.user();
    if (!c.project.empty())
      return Error(fmt::format("{} has no user config; use --scope project", c.name), ErrorKind::Unsupported);
    return Error(fmt::format("{} does not support user-scoped MCP configuration", c.name), ErrorKind::Unsupported);
  }
  if (!c.project.empty()) return root / stdfs::path(c.project);
  if (c.user) return Error(fmt::format("{} has no project config; use --scope user", c.name), ErrorKind::Unsupported);
  return Error(fmt::format("{} does not support project-scoped MCP configuration", c.name), ErrorKind::Unsupported);
}

Result<stdfs::path> projectRoot(const stdfs::path& projectDir) {
  auto r = fs::roots();
  if (!r) return r.error().wrap("resolve project directory");
  // Only a blank or whitespace-only argument selects the working folder; any other argument is
  // used as given, untrimmed.
  std::string given = text::trim(projectDir.string());
  stdfs::path p = given.empty() ? r->cwd : stdfs::path(projectDir);
  if (p.is_relative()) {
    if (r->cwd.empty()) return Error("resolve project directory: working directory unknown", ErrorKind::NotFound);
    p = r->cwd / p;
  }
  // lexically_normal removes "." and ".." without touching the disk, so the folder need not exist
  // and symbolic links are kept.
  return p.lexically_normal();
}

Result<stdfs::path> skillsFolder(const Client& c, Scope scope, const stdfs::path& root) {
  if (scope == Scope::User) {
    // Unlike configPath, the error here does not suggest the other scope.
    if (c.userSkills) return c.userSkills();
    return Error(fmt::format("{} does not support user-scoped skills", c.name), ErrorKind::Unsupported);
  }
  if (!c.skills.empty()) return root / stdfs::path(c.skills);
  return Error(fmt::format("{} does not support project-scoped skills", c.name), ErrorKind::Unsupported);
}

}  // namespace vd::clientconfig
