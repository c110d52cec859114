/*
 * Decodes, filters and encodes strict UTF-8: sequenceLength alone judges well-formedness, and next
 * and dropInvalid walk a string by its result, stepping a single byte past anything it rejects;
 * append encodes one code point.
 */
#include "util/utf8.hpp"

namespace vd::utf8 {

// The caller must keep i below s.size(), since the lead byte is read before any length check.
size_t sequenceLength(std::string_view s, size_t i, char32_t* cp) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  if (c < 0x80) {
    if (cp) *cp = c;
    return 1;
  }
  // The second byte's range rules out overlong forms (E0, F0), surrogates
  // (ED) and values past U+10FFFF (F4); C0, C1 and F5–FF never lead.
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut short gives 0: with 5 bytes, i = 4 and a 2-byte lead, only 1 byte remains, so
  // the result is 0.
  if (s.size() - i < len) return 0;
  if (b(1) < lo || b(1) > hi) return 0;
  for (size_t k = 2; k < len; ++k)
    if (b(k) < 0x80 || b(k) > 0xBF) return 0;
  if (cp) {
    // The lead byte keeps its low 7 − len bits; C3 A9 gives 0x03, then (0x03 << 6) | 0x29 =
    // U+00E9.
    char32_t v = c & (0xFF >> (len + 1));
    for (size_t k = 1; k < len; ++k) v = (v << 6) | (b(k) & 0x3F);
    *cp = v;
  }
  return len;
}

char32_t next(std::string_view s, size_t& i) {
  char32_t cp = kReplacement;
  size_t n = sequenceLength(s, i, &cp);
  i += n == 0 ? 1 : n;
  return n == 0 ? kReplacement : cp;
}

std::string dropInvalid(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = sequenceLength(s, i);
    if (n == 0) {
      ++i;
      continue;
    }
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC gives E2, then 0x82, then 0xAC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace vd::utf8
