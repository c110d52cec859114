/*
 * Reads optional typed members of a JSON object for message decoders. field finds the member and
 * treats null as absent. Each typed reader then checks the member's kind and either copies the
 * value into out or returns the caller's wrong-kind error.
 */
#include "util/json_fields.hpp"

#include <cmath>

namespace vd::json {

const Json* FieldReader::field(const char* key) const {
  if (!v_.is_object()) return nullptr;
  auto it = v_.find(key);
  if (it == v_.end() || it->is_null()) return nullptr;
  return &*it;
}

template <class T>
Status FieldReader::read(const char* key, const char* want, bool (*is)(const Json&), T& out) const {
  const Json* f = field(key);
  // An absent or null member, or a non-object value, gives success with out unchanged.
  if (!f) return {};
  if (!is(*f)) return wrongKind_(key, want, *f);
  out = f->get<T>();
  return {};
}

Status FieldReader::str(const char* key, std::string& out) const {
  return read(key, "string", [](const Json& v) { return v.is_string(); }, out);
}

Status FieldReader::num(const char* key, double& out) const {
  return read(key, "number", [](const Json& v) { return v.is_number(); }, out);
}

Status FieldReader::boolean(const char* key, bool& out) const {
  return read(key, "boolean", [](const Json& v) { return v.is_boolean(); }, out);
}

Status FieldReader::integer(const char* key, int64_t& out) const {
  const Json* f = field(key);
  if (!f) return {};
  // Unsigned first: is_number_integer() holds for unsigned values too, and
  // reading one above INT64_MAX as int64 would wrap.
  if (f->is_number_unsigned()) {
    // 9223372036854775808 and above do not fit int64 and are reported as the wrong kind.
    if (f->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return wrongKind_(key, "integer", *f);
    out = static_cast<int64_t>(f->get<uint64_t>());
    return {};
  }
  if (f->is_number_integer()) {
    out = f->get<int64_t>();
    return {};
  }
  if (f->is_number_float()) {
    // Checked against the range first: casting a double int64 cannot hold is
    // undefined.
    double d = f->get<double>();
    // The bounds are -2^63 and 2^63, the first double past INT64_MAX; 3.0 reads as 3, while 3.5
    // and 1e19 are wrong kinds.
    if (d >= -0x1p63 && d < 0x1p63 && std::trunc(d) == d) {
      out = static_cast<int64_t>(d);
      return {};
    }
  }
  return wrongKind_(key, "integer", *f);
}

Result<const Json*> FieldReader::array(const char* key) const {
  const Json* f = field(key);
  // Absence is a success holding nullptr, not an error.
  if (!f) return static_cast<const Json*>(nullptr);
  if (!f->is_array()) return wrongKind_(key, "array", *f);
  return f;
}

}  // namespace vd::json
