/*
 * Implements `upgrade` and the legacy-name migration it shares with `setup`. runUpgrade refuses
 * dev builds and sudo, then migrates the plugin folder, the binary name and user configurations.
 * It then runs release::upgrade under a 300-second timeout with optional terminal progress and
 * prints what changed. Finally it pings the local leader ports to report a stale server process.
 * When that process is current and the plugin was not just changed, its /files list is checked for
 * an older plugin running in Figma. defaultCommandEnv supplies the real version, executable
 * lookup, sudo check and user migration.
 */
#include "cli/upgrade_command.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "bridge/messages.hpp"
#include "clientconfig/migrate.hpp"
#include "release/migrate.hpp"
#include "release/plugin.hpp"
#include "release/version.hpp"
#include "util/env.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/version.hpp"

namespace vd::cli {

namespace stdfs = std::filesystem;

CommandEnv defaultCommandEnv() {
  CommandEnv env;
  env.version = release::programVersion();
  env.executablePath = [] { return fs::executablePath(); };
  // Only an effective root with SUDO_USER set counts, so a plain root session is not treated as
  // sudo.
  env.underSudo = [] { return ::geteuid() == 0 && !getEnv("SUDO_USER").empty(); };
  // Converts clientconfig's outcome to plain strings: the renamed configuration paths, and (status
  // name, path) pairs for the skills.
  env.migrateUser = [] {
    auto outcome = clientconfig::migrateUser();
    CommandEnv::MigrationResult r;
    for (const auto& p : outcome.configs) r.renamed.push_back(p.string());
    for (const auto& s : outcome.skills) r.skills.emplace_back(std::string(clientconfig::statusName(s.status)), s.path.string());
    r.error = outcome.error;
    return r;
  };
  return env;
}

// Three independent steps run in turn (plugin folder, binary name, user configurations); each
// failure goes to err and does not stop the next. The returned path is the migrated binary's path,
// or `exe` when the rename failed.
stdfs::path migrateLegacy(std::ostream& out, std::ostream& err, const CommandEnv& env, const stdfs::path& exe) {
  auto plugin = release::migratePluginDir(env.removeTree);
  if (!plugin.status) err << "vellumdock: could not move the plugin folder: " << plugin.status.error().message() << "\n";
  if (plugin.moved) {
    auto dir = release::pluginDir();
    // If the plugin folder cannot be found, d is empty and the manifest path printed is just
    // "manifest.json".
    std::string d = dir ? dir->string() : std::string();
    out << "Moved the Figma plugin to " << d << ".\n";
    out << "One-time step in the Figma desktop app: remove the Vellumdock (formerly Loom Ink) plugin, then "
           "Plugins → Development → Import plugin from manifest… and pick "
        << (stdfs::path(d) / "manifest.json").string() << " (" << kManifestHint << ").\n";
  }

  stdfs::path path = exe;
  auto bin = release::migrateBinary(exe);
  if (!bin) {
    err << "vellumdock: could not rename " << exe.string() << " to vellumdock (" << bin.error().message()
        << "); loom-ink keeps working. To get the new name, run: " << release::installerCommand() << "\n";
  } else {
    if (bin->migrated) out << "Renamed the CLI to " << bin->path.string() << "; loom-ink still starts it.\n";
    path = bin->path;
  }

  if (env.migrateUser) {
    auto user = env.migrateUser();
    for (const auto& p : user.renamed) out << "Renamed the MCP server to vellumdock in " << p << "\n";
    for (const auto& [status, p] : user.skills) err << "vellumdock skill " << status << ": " << p << "\n";
    if (user.error) err << "vellumdock: " << user.error->message() << "\n";
    // The allowlist advice is printed only when at least one configuration was renamed.
    if (!user.renamed.empty()) {
      out << "AI clients now list the tools as mcp__vellumdock__*. Update any allowlist that names "
             "mcp__loom-ink__*, then restart your AI clients.\n";
    }
  }
  return path;
}

void printUpgradeReport(std::ostream& out, const release::Report& r) {
  if (r.pluginChanged) {
    // Three plugin messages: a fresh install, an update with no known previous version, or an
    // update from pluginFrom to latest. The binary message below is independent of them.
    if (r.pluginNew) {
      out << "Installed the Figma plugin " << r.latest << " in " << r.pluginDir << "\n";
      out << "One-time step in the Figma desktop app: if you imported Vellumdock (formerly Loom Ink) before, "
             "remove that plugin. Then Plugins → Development → Import plugin from manifest… and pick "
          << (stdfs::path(r.pluginDir) / "manifest.json").string() << " (" << kManifestHint << ").\n";
    } else if (r.pluginFrom.empty()) {
      out << "Updated the Figma plugin to " << r.latest << ". Restart Vellumdock in Figma.\n";
    } else {
      out << "Updated the Figma plugin " << r.pluginFrom << " → " << r.latest << ". Restart Vellumdock in Figma.\n";
    }
  }
  if (r.binaryChanged) {
    out << "Updated vellumdock " << r.binaryFrom << " → " << r.latest << ". Restart your AI clients so they load it.\n";
  }
}

bool sameFile(const stdfs::path& a, const stdfs::path& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  // Comparing device and inode matches the same file reached through different paths or hard
  // links; a failed stat on either path gives false.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

Result<std::string> localGet(const ContextPtr& ctx, int port, const std::string& path) {
  release::GetOptions o;
  o.timeout = std::chrono::seconds(1);
  // Only loopback is queried, with a one-second timeout and a 1 MiB (1 << 20) cap on the body.
  o.maxBytes = 1 << 20;
  return release::get(ctx, "http://127.0.0.1:" + std::to_string(port) + path, o);
}

}  // namespace

std::optional<LeaderPing> pingLeader(const ContextPtr& ctx, int port) {
  auto body = localGet(ctx, port, "/ping");
  if (!body) return std::nullopt;
  auto j = json::parse(*body);
  if (!j || !j->is_object()) return std::nullopt;
  auto v = j->find("version");
  // A reply counts as a leader only with a non-empty string version; the path field is optional.
  if (v == j->end() || !v->is_string() || v->get_ref<const std::string&>().empty()) return std::nullopt;
  LeaderPing p;
  p.version = v->get<std::string>();
  if (auto it = j->find("path"); it != j->end() && it->is_string()) p.path = it->get<std::string>();
  p.port = port;
  return p;
}

std::optional<LeaderPing> portHolder(const ContextPtr& ctx, const CommandEnv& env) {
  // Ports are tried in leaderPorts order, and the first one that answers is used.
  for (int port : env.leaderPorts) {
    if (auto p = pingLeader(ctx, port)) return p;
  }
  return std::nullopt;
}

std::pair<std::optional<LeaderPing>, bool> reportPortHolder(const ContextPtr& ctx, std::ostream& out,
                                                            const CommandEnv& env, const std::string& latest,
                                                            const stdfs::path& exe) {
  auto holder = portHolder(ctx, env);
  // The bool is true only when the holder's version is at least `latest`; a "dev" holder counts as
  // not current and prints nothing. For example, a holder at 1.4.0 with latest 1.5.0 compares
  // below 0 and gets one of the three messages.
  if (!holder || holder->version == "dev") return {holder, false};
  if (version::compare(holder->version, latest) >= 0) return {holder, true};
  if (holder->path.empty()) {
    out << "Port " << holder->port << " is held by an older vellumdock " << holder->version
        << ". Restart your AI clients; if this stays, another app runs its own vellumdock.\n";
  } else if (sameFile(holder->path, exe)) {
    out << "Port " << holder->port << " is still served by the old vellumdock " << holder->version
        << " process. Restart your AI clients to load " << latest << ".\n";
  } else {
    out << "Port " << holder->port << " is held by vellumdock " << holder->version << " at " << holder->path
        << ", a different copy from this one (" << exe.string()
        << "). Upgrade or remove that copy, then restart the app that runs it.\n";
  }
  return {holder, false};
}

void reportStalePlugin(const ContextPtr& ctx, std::ostream& out, const LeaderPing& holder,
                       const stdfs::path& pluginDir) {
  auto body = localGet(ctx, holder.port, "/files");
  if (!body) return;
  auto j = json::parse(*body);
  if (!j || !j->is_array()) return;
  std::string installed = release::pluginVersion(pluginDir);
  // Without an installed plugin version there is nothing to compare against, so nothing is
  // printed.
  if (installed.empty()) return;
  for (const auto& entry : *j) {
    std::string v;
    if (entry.is_object()) {
      if (auto it = entry.find("pluginVersion"); it != entry.end() && it->is_string()) v = it->get<std::string>();
    }
    // A "dev" entry is never reported; an entry with no version or with an older one triggers one
    // warning and ends the scan.
    if (v == "dev") continue;
    if (v.empty() || version::compare(v, installed) < 0) {
      out << "Figma is running an older Vellumdock (formerly Loom Ink) plugin (" << (v.empty() ? "an older build" : v)
          << "), not the one in " << pluginDir.string()
          << ". In Figma, remove that plugin, then Plugins → Development → Import plugin from manifest… and pick "
          << (pluginDir / "manifest.json").string() << " (" << kManifestHint << ").\n";
      return;
    }
  }
}

Status runUpgrade(const ContextPtr& ctx, std::ostream& out, std::ostream& err, const CommandEnv& env) {
  // Both refusals come before the migration, so a dev build or a sudo run changes nothing.
  if (release::dev(env.version)) {
    return Error("this is a dev build; install a release with: " + release::installerCommand());
  }
  if (env.underSudo && env.underSudo()) {
    return Error(
        "run vellumdock upgrade without sudo: the plugin folder belongs in your home folder, and upgrade names the "
        "installer if the binary's folder needs sudo");
  }
  auto found = env.executablePath();
  if (!found) return found.error().wrap("find the vellumdock binary");
  stdfs::path exe = migrateLegacy(out, err, env, *found);
  auto pluginDir = release::pluginDir();
  if (!pluginDir) return pluginDir.error();

  // The timeout covers both the upgrade and the port checks; cancel is called on every exit path
  // after this point.
  auto [limited, cancel] = Context::withTimeout(ctx, std::chrono::seconds(300));
  release::UpgradeOptions options;
  // Progress is shown only when the environment allows it and stderr is a terminal. The leading
  // "\r" overwrites the line: 2,500,000 of 10,000,000 bytes prints "2.5 / 10.0 MB".
  bool terminal = env.progressOnTerminal && ::isatty(STDERR_FILENO);
  if (terminal) {
    options.progress = [&err](const std::string& name, uint64_t got, uint64_t total) {
      char line[160];
      if (total > 0) {
        std::snprintf(line, sizeof line, "\rdownloading %s: %.1f / %.1f MB", name.c_str(), got / 1e6, total / 1e6);
      } else {
        std::snprintf(line, sizeof line, "\rdownloading %s: %.1f MB", name.c_str(), got / 1e6);
      }
      err << line << std::flush;
    };
  }
  release::Report report;
  std::string notWritable;
  auto st = release::upgrade(limited, env.version, exe, *pluginDir, report, &notWritable, options);
  // Clears the progress line before the report is printed.
  if (terminal) err << "\r\033[K" << std::flush;
  // The report is printed even when the upgrade failed, so any change that did take effect is
  // shown.
  printUpgradeReport(out, report);
  if (!st) {
    cancel();
    // notWritable names the file that release::upgrade could not replace, which turns the failure
    // into the permission message.
    if (!notWritable.empty()) {
      return Error("can't replace " + notWritable +
                   ": permission denied. Close your AI clients and run vellumdock upgrade again, or download the "
                   "latest release from " +
                   release::downloadPage());
    }
    return st;
  }
  if (!report.pluginChanged && !report.binaryChanged) {
    out << "vellumdock " << env.version << " and plugin " << release::pluginVersion(*pluginDir) << " are up to date.\n";
  }
  auto [holder, current] = reportPortHolder(limited, out, env, report.latest, exe);
  // The stale-plugin check runs only against a current holder and only when no new plugin was just
  // installed.
  if (holder && current && !report.pluginChanged) reportStalePlugin(limited, out, *holder, *pluginDir);
  cancel();
  return {};
}

}  // namespace vd::cli
