#pragma once
// Decoding JSON values into the records of this subsystem. Like a typed
// decoder: unknown keys are ignored, null counts as absent, and a value of
// the wrong JSON kind is an error naming where it sits ("nodes[2].label:
// expected string, got number").
#include <string>

#include "util/json.hpp"
#include "util/json_fields.hpp"
#include "util/result.hpp"

namespace vd::preview {

// The shared field reader, with this subsystem's wording of a wrong kind.
class FieldReader : public json::FieldReader {
 public:
  // `where` names the value in messages ("" for the top level).
  FieldReader(const Json& value, std::string where);

  // Fails unless the value is an object (or null, which reads as empty).
  Status expectObject() const;

  // Where an element of an array field sits, for nested readers.
  std::string at(const char* key, size_t index) const;

 private:
  const Json& v_;
  std::string where_;
};

// "expected object, got string" prefixed with where the value sits.
Error kindError(const std::string& where, const char* expected, const Json& got);

}  // namespace vd::preview
