#pragma once
// The AI coding clients we can configure: where each keeps its MCP servers,
// in which dialect, where its skills live and how to tell it is installed.
// Every path derives from vd::fs::roots(), so tests run in temporary folders.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::clientconfig {

namespace stdfs = std::filesystem;

enum class Scope { Project, User };

// "project" or "user".
std::string_view scopeName(Scope s);
// Exactly "project" or "user"; otherwise
// "unsupported setup scope %q (choose project or user)".
Result<Scope> parseScope(std::string_view value);

// The command line a client starts.
struct Options {
  std::string command;
  std::vector<std::string> args;
};

// A function that yields a path under the user's folders.
using PathFn = std::function<Result<stdfs::path>()>;

struct Client {
  std::string name;
  std::string display;
  std::vector<std::string> aliases;
  std::string project;       // configuration file relative to the project; "" for none
  PathFn user;               // user-scope configuration file; empty for none
  std::string key;           // JSON member that holds the servers; "" for Codex (TOML)
  Json fields = Json::object();  // extra members of the server entry
  bool keepArgs = false;     // write `args` even when empty
  bool commandArray = false; // `command` holds the command and its arguments
  std::string skills;        // project-relative skills folder; "" for none
  PathFn userSkills;         // user-scope skills folder; empty for none
  int toolCap = 0;           // the client's limit on tools across all servers
  std::vector<std::string> detect;  // markers (see Detected)

  bool isCodex() const { return name == "codex"; }
};

// The server entry's name, and the names our former releases used.
inline constexpr std::string_view kServerName = "vellumdock";
const std::vector<std::string>& legacyServerNames();

// The tool count quoted in tool-cap notes.
inline constexpr int kToolCount = 99;

// OpenCode's published configuration schema.
inline constexpr std::string_view kOpenCodeSchema = "https://opencode.ai/config.json";

// The thirteen clients, in the order of `update` and of detection.
const std::vector<Client>& registry();

// Trimmed and lower-cased, matched against names and aliases in table order;
// otherwise "unsupported client %q (choose %s)".
Result<const Client*> lookup(std::string_view name);

// Whether the client has a configuration file at that scope.
bool supports(std::string_view name, Scope scope);

// Whether any detection marker holds: "$x" an executable on the search path,
// "~/x" a path under home, anything else a path under the project folder.
bool detected(std::string_view name, const stdfs::path& projectDir);

// The tool-cap warning of a client, or "".
std::string toolCapNote(std::string_view name);

// The client's configuration file at a scope (root: the project root).
Result<stdfs::path> configPath(const Client& c, Scope scope, const stdfs::path& root);

// The absolute project folder: projectDir, or the working folder when blank.
Result<stdfs::path> projectRoot(const stdfs::path& projectDir);

// The client's skills folder at a scope (without the vellumdock subfolder).
Result<stdfs::path> skillsFolder(const Client& c, Scope scope, const stdfs::path& root);

}  // namespace vd::clientconfig
