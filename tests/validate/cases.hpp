#pragma once
// Table-driven cases for the validation rules: a tool, its targets, the
// parameters as JSON text (numbers decoded as doubles, like tool arguments)
// and the expected message ("" = accepted).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/json.hpp"
#include "validate/validate.hpp"

namespace vd::validate::testing {

// Parameters as a tool handler would see them. "" stands for absent (null).
inline Json params(const std::string& text) {
  if (text.empty()) return Json();
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed.ok()) << "bad test JSON: " << text;
  return parsed.ok() ? json::numbersToDoubles(*parsed) : Json();
}

struct RPCCase {
  std::string tool;
  std::vector<std::string> ids;
  std::string params;  // JSON text
  std::string want;
};

inline void runRPCCases(const std::vector<RPCCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.params);
    EXPECT_EQ(validateRPC(c.tool, c.ids, params(c.params)), c.want);
  }
}

// One validator of a family: parameters in, message out.
struct ParamCase {
  std::string name;
  std::string params;
  std::string want;
};

}  // namespace vd::validate::testing
