// The program version on its own, so that a build can link another one (the
// release tests package a "next" version of the program this way).
#include "release/version.hpp"

namespace vd::release {

const std::string& programVersion() {
  static const std::string v = VD_VERSION;
  return v;
}

}  // namespace vd::release
