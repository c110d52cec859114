#include "clientconfig/toml_check.hpp"

// toml++ is used header-only, and without exceptions, in this one file.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

#include <fmt/format.h>

namespace vd::clientconfig {

Status checkToml(std::string_view text) {
  toml::parse_result parsed = toml::parse(text);
  if (parsed) return okStatus();
  const toml::parse_error& e = parsed.error();
  return Error(fmt::format("line {}, column {}: {}", e.source().begin.line, e.source().begin.column, e.description()),
               ErrorKind::Parse);
}

}  // namespace vd::clientconfig
