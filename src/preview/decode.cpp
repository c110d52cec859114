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

Status FieldReader::expectObject() const {
  if (v_.is_object() || v_.is_null()) return {};
  return kindError(where_, "object", v_);
}

const Json* FieldReader::field(const char* key) const {
  if (!v_.is_object()) return nullptr;
  auto it = v_.find(key);
  if (it == v_.end() || it->is_null()) return nullptr;
  return &*it;
}

Error FieldReader::wrongKind(const char* key, const char* expected, const Json& got) const {
  std::string where = where_.empty() ? std::string(key) : where_ + "." + key;
  return kindError(where, expected, got);
}

Status FieldReader::str(const char* key, std::string& out) const {
  const Json* f = field(key);
  if (!f) return {};
  if (!f->is_string()) return wrongKind(key, "string", *f);
  out = f->get<std::string>();
  return {};
}

Status FieldReader::num(const char* key, double& out) const {
  const Json* f = field(key);
  if (!f) return {};
  if (!f->is_number()) return wrongKind(key, "number", *f);
  out = f->get<double>();
  return {};
}

Status FieldReader::boolean(const char* key, bool& out) const {
  const Json* f = field(key);
  if (!f) return {};
  if (!f->is_boolean()) return wrongKind(key, "boolean", *f);
  out = f->get<bool>();
  return {};
}

Result<const Json*> FieldReader::array(const char* key) const {
  const Json* f = field(key);
  if (!f) return static_cast<const Json*>(nullptr);
  if (!f->is_array()) return wrongKind(key, "array", *f);
  return f;
}

std::string FieldReader::at(const char* key, size_t index) const {
  std::string base = where_.empty() ? std::string(key) : where_ + "." + key;
  return base + "[" + std::to_string(index) + "]";
}

}  // namespace vd::preview
