/*
 * Serves the skill bundle's files: normally the built-in list from skillbundle::skillFiles, or a
 * list swapped in through an atomic pointer by setBundleForTesting. bundleFiles copies the list
 * into a path-to-content map, and bundleFile looks up one path.
 */
#include "clientconfig/skill_bundle.hpp"

#include <atomic>

namespace vd::clientconfig {
namespace {
std::atomic<const std::vector<EmbeddedFile>*> g_override{nullptr};

const std::vector<EmbeddedFile>& current() {
  auto* o = g_override.load();
  return o ? *o : skillbundle::skillFiles();
}
}  // namespace

// Only the pointer is stored, so the caller keeps the list alive while it is in use; nullptr
// restores the built-in list.
void setBundleForTesting(const std::vector<EmbeddedFile>* files) { g_override = files; }

Result<std::map<std::string, std::string>> bundleFiles() {
  std::map<std::string, std::string> out;
  for (const auto& f : current()) {
    if (f.path.empty()) return Error("read embedded vellumdock skill: file without a name", ErrorKind::Io);
    // emplace keeps the first entry when a path repeats.
    out.emplace(std::string(f.path), std::string(f.data));
  }
  if (out.empty()) return Error("embedded vellumdock skill is empty", ErrorKind::NotFound);
  return out;
}

Result<std::string> bundleFile(std::string_view path) {
  for (const auto& f : current())
    if (f.path == path) return std::string(f.data);
  return Error("embedded vellumdock skill has no " + std::string(path), ErrorKind::NotFound);
}

}  // namespace vd::clientconfig
