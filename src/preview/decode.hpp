#pragma once
// Decoding JSON values into the records of this subsystem. Like a typed
// decoder: unknown keys are ignored, null counts as absent, and a value of
// the wrong JSON kind is an error naming where it sits ("nodes[2].label:
// expected string, got number").
#include <string>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::preview {

class FieldReader {
 public:
  // `where` names the value in messages ("" for the top level).
  FieldReader(const Json& value, std::string where) : v_(value), where_(std::move(where)) {}

  // Fails unless the value is an object (or null, which reads as empty).
  Status expectObject() const;

  Status str(const char* key, std::string& out) const;
  Status num(const char* key, double& out) const;
  Status boolean(const char* key, bool& out) const;
  // The array under key, or nullptr when absent or null.
  Result<const Json*> array(const char* key) const;

  // Where an element of an array field sits, for nested readers.
  std::string at(const char* key, size_t index) const;

 private:
  const Json* field(const char* key) const;
  Error wrongKind(const char* key, const char* expected, const Json& got) const;

  const Json& v_;
  std::string where_;
};

// "expected object, got string" prefixed with where the value sits.
Error kindError(const std::string& where, const char* expected, const Json& got);

}  // namespace vd::preview
