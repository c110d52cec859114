// vellumdock-install-plugin <plugin.zip> <version>: installs a Figma plugin
// built from source into the plugin folder (~/.vellumdock/vellumdock-plugin)
// through the same checks and staging as `vellumdock upgrade`, so a
// from-source install and a released one end up alike. Run by the
// `install-plugin` build target, which builds and zips the plugin first.
#include <iostream>
#include <string>

#include "release/plugin.hpp"
#include "util/fs.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vellumdock-install-plugin <plugin.zip> <version>\n";
    return 2;
  }
  auto zip = vd::fs::readFile(argv[1]);
  if (!zip) {
    std::cerr << "vellumdock-install-plugin: " << zip.error().message() << "\n";
    return 1;
  }
  auto dir = vd::release::pluginDir();
  if (!dir) {
    std::cerr << "vellumdock-install-plugin: " << dir.error().message() << "\n";
    return 1;
  }
  if (auto st = vd::release::installPlugin(*dir, argv[2], *zip); !st) {
    std::cerr << "vellumdock-install-plugin: " << st.error().message() << "\n";
    return 1;
  }
  std::cout << "Installed the Figma plugin " << argv[2] << " in " << dir->string() << "\n"
            << "In the Figma desktop app: Plugins → Development → Import plugin from manifest… and pick "
            << (*dir / "manifest.json").string() << " (once; later installs replace the files in place: "
            << "restart Vellumdock in Figma to load them).\n";
  return 0;
}
