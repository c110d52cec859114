// Test helper (not shipped): writes the configuration of every client at
// every scope it supports into a given home and project, on top of whatever
// files are already there, and prints one line per file: "<client> <scope>
// <path>". The e2e test then reads them back with the clients' own parsers.
//
//   vd_write_client_configs <home> <project> <command> [args...]
#include <cstdio>
#include <string>
#include <vector>

#include "clientconfig/clientconfig.hpp"
#include "util/fs.hpp"

int main(int argc, char** argv) {
  using namespace vd::clientconfig;
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <home> <project> <command> [args...]\n", argv[0]);
    return 2;
  }
  vd::fs::Roots roots;
  roots.home = argv[1];
  roots.configHome = roots.home / ".config";
  roots.temp = roots.home / "tmp";
  roots.cwd = argv[2];
  vd::fs::overrideRoots(roots);
  Options options{argv[3], std::vector<std::string>(argv + 4, argv + argc)};
  int failures = 0;
  for (const auto& c : registry()) {
    for (Scope s : {Scope::Project, Scope::User}) {
      if (!supports(c.name, s)) continue;
      auto path = setup(c.name, s, "", options);
      if (!path) {
        std::fprintf(stderr, "%s %s: %s\n", c.name.c_str(), std::string(scopeName(s)).c_str(),
                     path.error().message().c_str());
        ++failures;
        continue;
      }
      std::printf("%s %s %s\n", c.name.c_str(), std::string(scopeName(s)).c_str(), path->c_str());
    }
  }
  return failures ? 1 : 0;
}
