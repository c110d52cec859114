/*
 * Encodes nlohmann values as compact JSON text by walking them directly, and converts between the
 * sorted and insertion-ordered value types. appendValue recurses through a value, handing numbers
 * to appendNumber and strings and keys to appendString, after the public entry points reserve an
 * estimated size. It returns false when it wrote null for a value with no JSON form; tryEncode
 * turns that into an error and encode ignores it.
 */
#include "util/json.hpp"
#include "util/json_decode.hpp"
#include "util/utf8.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace vd::json {
namespace {

const char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned cp) {
  out += "\\u";
  out += kHex[(cp >> 12) & 0xF];
  out += kHex[(cp >> 8) & 0xF];
  out += kHex[(cp >> 4) & 0xF];
  out += kHex[cp & 0xF];
}

template <class J>
bool appendValue(std::string& out, const J& v, Escape esc) {
  switch (v.type()) {
    case nlohmann::detail::value_t::null:
    case nlohmann::detail::value_t::discarded:
      out += "null";
      return true;
    case nlohmann::detail::value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      return true;
    case nlohmann::detail::value_t::number_integer: {
      char buf[32];
      auto r = std::to_chars(buf, buf + sizeof buf, v.template get<int64_t>());
      out.append(buf, r.ptr);
      return true;
    }
    case nlohmann::detail::value_t::number_unsigned: {
      char buf[32];
      auto r = std::to_chars(buf, buf + sizeof buf, v.template get<uint64_t>());
      out.append(buf, r.ptr);
      return true;
    }
    case nlohmann::detail::value_t::number_float: {
      double d = v.template get<double>();
      // NaN and infinity have no JSON form: null keeps the text valid, and false reports the loss.
      if (!std::isfinite(d)) {
        out += "null";
        return false;
      }
      appendNumber(out, d);
      return true;
    }
    case nlohmann::detail::value_t::string:
      appendString(out, v.template get_ref<const std::string&>(), esc);
      return true;
    // Binary data has no JSON form either and is reported the same way.
    case nlohmann::detail::value_t::binary:
      out += "null";
      return false;
    case nlohmann::detail::value_t::array: {
      bool ok = true;
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        // The recursive call comes first so that every later element is still written after a
        // failure; ok only remembers it.
        ok = appendValue(out, e, esc) && ok;
      }
      out += ']';
      return ok;
    }
    case nlohmann::detail::value_t::object: {
      bool ok = true;
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        appendString(out, it.key(), esc);
        out += ':';
        ok = appendValue(out, it.value(), esc) && ok;
      }
      out += '}';
      return ok;
    }
  }
  return true;
}

// About the encoded length (exact for unescaped strings), so that the text
// is written into one buffer reserved up front instead of one that grows and
// is copied while a large answer is encoded.
template <class J>
size_t estimateSize(const J& v) {
  switch (v.type()) {
    // Two quotes around the raw bytes; escapes only make the real text longer.
    case nlohmann::detail::value_t::string: return v.template get_ref<const std::string&>().size() + 2;
    case nlohmann::detail::value_t::array: {
      size_t n = 2;
      for (const auto& e : v) n += estimateSize(e) + 1;
      return n;
    }
    case nlohmann::detail::value_t::object: {
      size_t n = 2;
      // The 4 covers the key's two quotes, its colon and a comma: {"ab":1} estimates 2 + 2 + 4 + 8
      // = 16.
      for (auto it = v.begin(); it != v.end(); ++it) n += it.key().size() + 4 + estimateSize(it.value());
      return n;
    }
    default: return 8;
  }
}

template <class J>
void reserveFor(std::string& out, const J& v) {
  // Small values are not worth the walk.
  if (v.is_array() || v.is_object()) out.reserve(out.size() + estimateSize(v));
}

template <class J>
Result<std::string> tryEncodeImpl(const J& v, Escape esc) {
  std::string out;
  reserveFor(out, v);
  if (!appendValue(out, v, esc)) {
    return Error("json: unsupported value: NaN or infinity", ErrorKind::InvalidArgument);
  }
  return out;
}

}  // namespace

// Magnitudes below 1e-6 or from 1e21 up take shortest scientific form and zero becomes 0. The rest
// take shortest fixed form, so 100.0 gives "100" and 0.25 gives "0.25".
void appendNumber(std::string& out, double d) {
  char buf[64];
  double a = std::fabs(d);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
    // e-07 becomes e-7, as the common encoders write it.
    auto e = s.find('e');
    // to_chars writes at least two exponent digits, so for 1e-07 t is "1e-" and exp is "07".
    std::string t(s.substr(0, e + 2));
    std::string_view exp = s.substr(e + 2);
    while (exp.size() > 2 && exp[0] == '0') exp.remove_prefix(1);
    // Only a negative exponent can lose its zero, turning 1.5e-07 into "1.5e-7"; a positive
    // exponent here is always 21 or more.
    if (exp.size() == 2 && exp[0] == '0' && s[e + 1] == '-') exp.remove_prefix(1);
    t += exp;
    out += t;
    return;
  }
  if (d == 0) {
    // -0.0 too, as JavaScript writes it: "-0" would read back as the integer
    // 0, so a value would change on its second trip through a follower.
    out += '0';
    return;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

namespace {

// Printable ASCII written as it is, by escaping mode: everything from space
// to DEL except '"' and '\\', and (HTML-safe) '<', '>' and '&'.
struct PlainTable {
  // Row 0 serves Escape::None and row 1 HtmlSafe; bytes below 0x20 stay false in both and are
  // escaped.
  bool plain[2][128] = {};
  constexpr PlainTable() {
    for (int c = 0x20; c < 0x80; ++c) plain[0][c] = plain[1][c] = c != '"' && c != '\\';
    plain[1]['<'] = plain[1]['>'] = plain[1]['&'] = false;
  }
};
constexpr PlainTable kPlain;

void appendAsciiEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: appendUnicodeEscape(out, c);  // other controls; <, >, & when HTML-safe
  }
}

}  // namespace

void appendString(std::string& out, std::string_view s, Escape esc) {
  const bool* plain = kPlain.plain[esc == Escape::HtmlSafe ? 1 : 0];
  const bool html = esc == Escape::HtmlSafe;
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  // Runs of bytes that need no escaping are copied whole.
  size_t run = 0;
  size_t i = 0;
  // flush copies the pending unescaped bytes s[run, i) in one append.
  auto flush = [&] { out.append(s.data() + run, i - run); };
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (plain[c]) {
        ++i;
        continue;
      }
      flush();
      appendAsciiEscape(out, c);
      // The escape stood for byte i, so the next pending run starts after it.
      run = ++i;
      continue;
    }
    char32_t cp = 0;
    // The code point is decoded only in HTML-safe mode, the one mode that looks at it; a return of
    // 0 marks a byte that starts no valid sequence.
    size_t n = utf8::sequenceLength(s, i, html ? &cp : nullptr);
    // Only the one bad byte is replaced and skipped, so the bytes FF 61 encode as U+FFFD followed
    // by "a".
    if (n == 0) {
      flush();
      out += "\xEF\xBF\xBD";  // U+FFFD
      run = ++i;
      continue;
    }
    // Older JavaScript treats these two as line ends inside string literals.
    if (html && (cp == 0x2028 || cp == 0x2029)) {
      flush();
      appendUnicodeEscape(out, cp);
      run = i + n;
    }
    i += n;
  }
  flush();
  out += '"';
}

Result<std::string> tryEncode(const Json& v, Escape esc) { return tryEncodeImpl(v, esc); }
Result<std::string> tryEncode(const OrderedJson& v, Escape esc) { return tryEncodeImpl(v, esc); }

std::string encode(const Json& v, Escape esc) {
  std::string out;
  reserveFor(out, v);
  appendValue(out, v, esc);
  return out;
}

bool appendEncoded(std::string& out, const Json& v, Escape esc) {
  reserveFor(out, v);
  return appendValue(out, v, esc);
}

std::string encode(const OrderedJson& v, Escape esc) {
  std::string out;
  reserveFor(out, v);
  appendValue(out, v, esc);
  return out;
}

Json numbersToDoubles(Json v) {
  // An explicit stack of pointers replaces recursion; the pointers stay valid because only scalars
  // are replaced and no container changes size.
  std::vector<Json*> todo{&v};
  while (!todo.empty()) {
    Json* j = todo.back();
    todo.pop_back();
    // Integers, signed or unsigned, become doubles, so 3 becomes 3.0; floats and all other kinds
    // stay as they are.
    if (j->is_number_integer() || j->is_number_unsigned()) {
      *j = j->get<double>();
    } else if (j->is_array() || j->is_object()) {
      for (auto& e : *j) todo.push_back(&e);
    }
  }
  return v;
}

template <class To, class From>
static To convert(const From& v) {
  if (v.is_object()) {
    To o = To::object();
    // Each key is inserted through operator[], so the target type's own rule sets the key order.
    for (auto it = v.begin(); it != v.end(); ++it) o[it.key()] = convert<To>(it.value());
    return o;
  }
  if (v.is_array()) {
    To a = To::array();
    for (const auto& e : v) a.push_back(convert<To>(e));
    return a;
  }
  switch (v.type()) {
    case nlohmann::detail::value_t::boolean: return To(v.template get<bool>());
    case nlohmann::detail::value_t::number_integer: return To(v.template get<int64_t>());
    case nlohmann::detail::value_t::number_unsigned: return To(v.template get<uint64_t>());
    case nlohmann::detail::value_t::number_float: return To(v.template get<double>());
    case nlohmann::detail::value_t::string: return To(v.template get<std::string>());
    default: return To(nullptr);
  }
}

Json toSorted(const OrderedJson& v) { return convert<Json>(v); }
OrderedJson toOrdered(const Json& v) { return convert<OrderedJson>(v); }

std::string_view kindName(const Json& v) {
  if (v.is_string()) return "string";
  if (v.is_number()) return "number";
  if (v.is_boolean()) return "boolean";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  return "null";
}

}  // namespace vd::json
