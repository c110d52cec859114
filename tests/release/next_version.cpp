// The program as the "next" release for upgrade tests: everything as built,
// but a newer version number.
#include "release/version.hpp"

namespace vd::release {

const std::string& programVersion() {
  static const std::string v = "1.10.0";
  return v;
}

}  // namespace vd::release
