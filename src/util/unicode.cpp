/*
 * Answers Unicode property and case questions by binary search over sorted generated tables.
 * mapThrough applies a CaseRange delta for toLower and simpleFold, and inRanges tests membership
 * for isSpace and isPrint. The string functions decode UTF-8 with utf8::next and apply these per
 * code point.
 */
#include "util/unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <span>

#include "util/utf8.hpp"

namespace vd::unicode {
namespace {

// Code points lo, lo+stride, … up to hi map to themselves plus delta.
struct CaseRange {
  char32_t lo, hi;
  std::uint8_t stride;
  std::int32_t delta;
};

struct Range {
  char32_t lo, hi;
};

#include "unicode_tables.inc"

char32_t mapThrough(std::span<const CaseRange> table, char32_t r) {
  // The last range that starts at or before r.
  auto it = std::upper_bound(table.begin(), table.end(), r, [](char32_t v, const CaseRange& c) { return v < c.lo; });
  if (it == table.begin()) return r;
  --it;
  // An r past hi or off the stride grid has no mapping: in a range with lo 0x100 and stride 2, r =
  // 0x101 is left alone because the difference is odd.
  if (r > it->hi || (r - it->lo) % it->stride != 0) return r;
  return static_cast<char32_t>(static_cast<std::int32_t>(r) + it->delta);
}

bool inRanges(std::span<const Range> table, char32_t r) {
  auto it = std::upper_bound(table.begin(), table.end(), r, [](char32_t v, const Range& c) { return v < c.lo; });
  return it != table.begin() && r <= std::prev(it)->hi;
}

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

char32_t toLower(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + ('a' - 'A') : r;
  return mapThrough(kLowerRanges, r);
}

std::string toLower(std::string_view s) {
  // All-ASCII input is lowered byte by byte without decoding, and its size stays the same.
  if (isAscii(s)) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) utf8::append(out, toLower(utf8::next(s, i)));
  return out;
}

char32_t simpleFold(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + ('a' - 'A') : r;
  return mapThrough(kFoldRanges, r);
}

bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size())
    if (simpleFold(utf8::next(a, i)) != simpleFold(utf8::next(b, j))) return false;
  // Both strings must run out together, so a string that is a prefix of the other is not equal to
  // it.
  return i == a.size() && j == b.size();
}

bool isSpace(char32_t r) { return inRanges(kSpaceRanges, r); }

std::string_view trimSpace(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    size_t at = b;
    if (!isSpace(utf8::next(s, at))) break;
    b = at;
  }
  size_t e = s.size();
  while (e > b) {
    // The start of the last code point before e: back over continuation
    // bytes, then check that they really form one sequence ending at e.
    size_t start = e - 1;
    while (start > b && e - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    char32_t cp = 0;
    if (utf8::sequenceLength(s, start, &cp) != e - start || !isSpace(cp)) break;
    e = start;
  }
  return s.substr(b, e - b);
}

bool isPrint(char32_t r) { return r == ' ' || inRanges(kPrintRanges, r); }

}  // namespace vd::unicode
