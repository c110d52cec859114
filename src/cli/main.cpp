// Process entry (the command tree and serve path land with the foundation).
#include <cstdio>

int main(int argc, char** argv) {
  std::printf("%s\n", VD_VERSION);
  return 0;
}
