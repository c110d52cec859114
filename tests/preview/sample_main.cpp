// Writes the sample preview page into a new folder under the given one and
// prints its path: scripts/preview-screenshot.sh renders it in a browser.
#include <iostream>

#include "sample_page.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: preview_sample <folder>\n";
    return 2;
  }
  std::string title = "Board map \u00b7 Settings <flow> & states";
  std::string path = vd::preview::testing::writeSamplePage(argv[1], title);
  if (path.empty()) {
    std::cerr << "preview_sample: show_preview failed\n";
    return 1;
  }
  std::cout << path << "\n";
  return 0;
}
