// The plugin simulator's entry point (filled in with the bridge work).
#include <cstdio>

int main() {
  std::fprintf(stderr, "vellumdock-plugin-sim: not built yet\n");
  return 1;
}
