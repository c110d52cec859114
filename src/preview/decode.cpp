/*
 * Adapts the shared JSON field reader so that wrong-kind errors name the dotted path of the
 * offending member, built from the reader's `where` prefix.
 */
#include "preview/decode.hpp"

namespace vd::preview {

Error kindError(const std::string& where, const char* expected, const Json& got) {
  std::string m = where.empty() ? std::string() : where + ": ";
  m += "expected ";
  m += expected;
  m += ", got ";
  m += json::kindName(got);
  return Error(m, ErrorKind::Parse);
}

namespace {
std::string memberPath(const std::string& where, const char* key) {
  // At the top level the key stands alone: "" with "nodes" gives "nodes", while "nodes[2]" with
  // "label" gives "nodes[2].label".
  return where.empty() ? std::string(key) : where + "." + key;
}
}  // namespace

FieldReader::FieldReader(const Json& value, std::string where)
    : json::FieldReader(value,
                        [where](const char* key, const char* want, const Json& got) {
                          return kindError(memberPath(where, key), want, got);
                        }),
      v_(value),
      where_(std::move(where)) {}

Status FieldReader::expectObject() const {
  if (v_.is_object() || v_.is_null()) return {};
  return kindError(where_, "object", v_);
}

std::string FieldReader::at(const char* key, size_t index) const {
  return memberPath(where_, key) + "[" + std::to_string(index) + "]";
}

}  // namespace vd::preview
