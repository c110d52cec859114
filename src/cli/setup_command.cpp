/*
 * Implements the `setup` and `update` commands: it checks the arguments, resolves the command that
 * clients will launch, writes each client's configuration through clientconfig and installs the
 * skill beside it. runSetup first runs the legacy migration (unless under sudo), then resolves the
 * command once and loops over the named client or, with --all, the detected ones. Without --all
 * the first failure is returned; with --all failures are collected and joined at the end.
 * Configuration paths go to `out`, while notes and skill statuses go to `err`. runUpdate hands the
 * whole refresh to cc::update and prints what it reports.
 */
#include "cli/setup_command.hpp"

#include <filesystem>

#include "clientconfig/clientconfig.hpp"
#include "clientconfig/clients.hpp"
#include "clientconfig/skill.hpp"
#include "util/fs.hpp"
#include "util/path_lookup.hpp"
#include "util/text.hpp"

namespace vd::cli {

namespace cc = clientconfig;
namespace stdfs = std::filesystem;

// The project directory is always the working folder.
static stdfs::path projectDir() {
  auto r = fs::roots();
  return r ? r->cwd : stdfs::path(".");
}

}  // namespace vd::cli
#include "cli/serve.hpp"
namespace vd::cli {

// --all excludes any named client; otherwise exactly one is required, so two names give "accepts 1
// arg(s), received 2".
Status checkSetupArgs(const SetupFlags& flags) {
  if (flags.all) {
    if (!flags.clients.empty()) return Error("--all cannot be combined with a client", ErrorKind::InvalidArgument);
    return {};
  }
  if (flags.clients.size() != 1) {
    return Error("accepts 1 arg(s), received " + std::to_string(flags.clients.size()), ErrorKind::InvalidArgument);
  }
  return {};
}

std::vector<std::string> setupClientNames() {
  std::vector<std::string> names;
  for (const auto& c : cc::registry()) {
    // A client with neither a project path nor a user configuration cannot be set up, so it is
    // left out of this list and of --all.
    if (!c.project.empty() || c.user) names.push_back(c.name);
  }
  return names;
}

std::string setupClientHelp() {
  std::string help = "Clients (one per call, or --all):\n";
  for (const auto& c : cc::registry()) {
    bool project = !c.project.empty(), user = static_cast<bool>(c.user);
    if (!project && !user) continue;
    std::string line = "  " + c.name;
    // Pads the name column to 16 characters, counting the two-space indent, or adds one space when
    // the name is longer; "  cursor" (8 characters) gets 8 spaces.
    line.append(line.size() < 16 ? 16 - line.size() : 1, ' ');
    line += c.display;
    if (!c.aliases.empty()) line += " (also " + text::join(c.aliases, ", ") + ")";
    if (!user) line += "; project scope only";
    if (!project) line += "; --scope user only";
    help += line + "\n";
  }
  return help;
}

Result<ClientCommand> resolveClientCommand(const std::string& flag, const std::string& name,
                                           const CommandSeams& seams) {
  std::string command = text::trim(flag).empty() ? name : flag;
  // A slash marks a path rather than a bare name. PATH lookup runs only for bare names.
  if (command.find('/') != std::string::npos) {
    stdfs::path p(command);
    if (p.is_absolute()) return ClientCommand{command, ""};
    // Clients start servers from folders of their own choosing.
    if (seams.cwd.empty()) {
      return Error("make --command " + text::quote(command) + " absolute: the working folder is gone",
                   ErrorKind::InvalidArgument);
    }
    // lexically_normal resolves "." and ".." without touching the filesystem: with cwd
    // /home/u/proj, "./bin/../vd" becomes /home/u/proj/vd.
    return ClientCommand{(seams.cwd / p).lexically_normal().string(), ""};
  }
  if (seams.lookPath && !seams.lookPath(command).empty()) return ClientCommand{command, ""};
  // With no known executable to fall back on, the bare name is kept with a warning.
  if (!seams.executable) return ClientCommand{command, command + " is not on PATH; clients may not find it"};
  std::string exe = seams.executable->string();
  return ClientCommand{exe, command + " is not on PATH; clients will start " + exe};
}

std::vector<std::string> detectedClients(std::ostream& err, const std::string& scopeText) {
  std::vector<std::string> found;
  auto scope = cc::parseScope(scopeText);
  // An unparsable scope yields an empty list.
  if (!scope) return found;
  for (const auto& name : setupClientNames()) {
    if (!cc::supports(name, *scope)) {
      // The skip reason depends on the scope text: under "project" the client is user-only, and
      // otherwise it lacks a user configuration.
      if (scopeText == "project") err << "skipped: " << name << " (global only, use --scope user)\n";
      else err << "skipped: " << name << " (no user config)\n";
    } else if (cc::detected(name, projectDir())) {
      found.push_back(name);
    } else {
      err << "skipped: " << name << " (not detected)\n";
    }
  }
  return found;
}

Status setupClient(std::ostream& out, std::ostream& err, const std::string& client, const std::string& scopeText,
                   std::set<std::string>& installed, const std::string& command,
                   const std::vector<std::string>& args) {
  auto scope = cc::parseScope(scopeText);
  if (!scope) return scope.error();
  // The configuration is written before the skill, so a skill failure still leaves the client
  // configured and its path printed.
  auto written = cc::setup(client, *scope, projectDir(), cc::Options{command, args});
  if (!written) return written.error();
  out << written->string() << "\n";
  if (auto note = cc::toolCapNote(client); !note.empty()) err << note << "\n";

  auto skillDir = cc::skillPath(client, *scope, projectDir());
  if (!skillDir) return skillDir.error();
  // Clients that share a skill folder get it installed once per run; both the folder and the
  // skill's reported path are recorded.
  if (installed.count(skillDir->string())) return {};
  auto skill = cc::setupSkill(*skillDir);
  if (!skill.result) {
    return skill.error ? *skill.error : Error("install skill in " + skillDir->string());
  }
  installed.insert(skill.result->path.string());
  installed.insert(skillDir->string());
  err << "vellumdock skill " << cc::statusName(skill.result->status) << ": " << skill.result->path.string() << "\n";
  // A skill result can come with an error; the status line is printed first and then the error is
  // returned.
  if (skill.error) return *skill.error;
  return {};
}

Status runSetup(std::ostream& out, std::ostream& err, const CommandEnv& env, const SetupFlags& flags) {
  if (auto st = checkSetupArgs(flags); !st) return st;

  std::string name = "vellumdock";
  std::optional<stdfs::path> running;
  if (auto exe = env.executablePath()) {
    // Under sudo the legacy migration is skipped and the found executable is used as-is.
    running = (env.underSudo && env.underSudo()) ? *exe : migrateLegacy(out, err, env, *exe);
    name = upgradeCommand(running->string());
  }
  auto scope = cc::parseScope(flags.scope);
  if (!scope) return scope.error();
  CommandSeams seams{lookPath, running, {}};
  // If the working folder cannot be found, cwd stays empty, and a relative --command is then
  // refused in resolveClientCommand.
  if (auto r = fs::roots()) seams.cwd = r->cwd;
  auto resolved = resolveClientCommand(flags.command, name, seams);
  if (!resolved) return resolved.error();
  const std::string& command = resolved->command;

  std::vector<std::string> clients = flags.clients;
  if (flags.all) {
    clients = detectedClients(err, flags.scope);
    // This error is also reached when every client was skipped for scope or detection.
    if (clients.empty()) {
      return Error("no AI clients detected for --scope " + flags.scope +
                   "; name one to set it up anyway: vellumdock setup <client>");
    }
  }
  std::set<std::string> installed;
  std::vector<std::string> failures;
  bool noted = false;
  for (const auto& client : clients) {
    // Said once, before the first configuration that names the replacement;
    // a refused client writes nothing, so it gets no note.
    auto known = cc::lookup(client);
    // The replacement note is printed at most once, before the first client that the registry
    // knows and that supports the scope.
    if (!noted && !resolved->note.empty() && known && cc::supports((*known)->name, *scope)) {
      err << resolved->note << "\n";
      noted = true;
    }
    auto st = setupClient(out, err, client, flags.scope, installed, command, {});
    if (!st) {
      // Without --all there is a single client, so its error is returned as-is; with --all the
      // loop continues past failures.
      if (!flags.all) return st;
      failures.push_back(st.error().message());
    }
  }
  if (!failures.empty()) return Error(text::join(failures, "\n"));
  return {};
}

Status runUpdate(std::ostream& out, std::ostream& err, const std::string& scopeText) {
  auto scope = cc::parseScope(scopeText);
  if (!scope) return scope.error();
  auto outcome = cc::update(*scope, projectDir());
  // Configuration paths and skill statuses are printed even when an error is returned afterwards.
  for (const auto& p : outcome.configs) out << p.string() << "\n";
  for (const auto& s : outcome.skills) {
    err << "vellumdock skill " << cc::statusName(s.status) << ": " << s.path.string() << "\n";
  }
  if (outcome.error) return *outcome.error;
  return {};
}

}  // namespace vd::cli
