#pragma once
// Reading the optional, typed members of a decoded JSON object, as every
// message decoder here does: an absent member and a null one are the same, and
// a member of another kind is an error. Each wire format words that error its
// own way, so the caller supplies the wording.
#include <cstdint>
#include <functional>
#include <string>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::json {

class FieldReader {
 public:
  // The error for member `key` that is not a `want` ("string", "number",
  // "integer", "boolean" or "array").
  using WrongKind = std::function<Error(const char* key, const char* want, const Json& got)>;

  FieldReader(const Json& object, WrongKind wrongKind) : v_(object), wrongKind_(std::move(wrongKind)) {}

  // Each leaves `out` as it was when the member is absent or null.
  Status str(const char* key, std::string& out) const;
  Status num(const char* key, double& out) const;
  Status boolean(const char* key, bool& out) const;
  // An integer, or a number with an integral value, that int64 holds.
  Status integer(const char* key, int64_t& out) const;
  // The array under key, or nullptr when absent or null.
  Result<const Json*> array(const char* key) const;

  // The member under key, or nullptr when absent, null, or when the value
  // read is not an object.
  const Json* field(const char* key) const;

 private:
  // Reads the member when `is` holds for it, else the wrong-kind error.
  template <class T>
  Status read(const char* key, const char* want, bool (*is)(const Json&), T& out) const;

  const Json& v_;
  WrongKind wrongKind_;
};

}  // namespace vd::json
