#pragma once
// Choosing the design file of a call among the connected ones.
#include <string>
#include <vector>

#include "bridge/messages.hpp"
#include "util/result.hpp"

namespace vd::coord {

// The file whose fileId equals `want`, else the only file named exactly
// `want`; errors name the candidates.
Result<bridge::FileInfo> matchFile(const std::vector<bridge::FileInfo>& files, const std::string& want);

}  // namespace vd::coord
