#pragma once
// Whether a Codex config.toml is TOML at all: checked before we touch the
// file and again on what we would write, so that we never append to a file
// Codex cannot read, nor hand it one.
#include <string_view>

#include "util/result.hpp"

namespace vd::clientconfig {

// okStatus() for a valid TOML document; otherwise a Parse error such as
// "line 3, column 7: expected '='". Input size is the caller's bound; the
// parser limits nesting itself.
Status checkToml(std::string_view text);

}  // namespace vd::clientconfig
