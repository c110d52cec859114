#include "preview/runes.hpp"

#include <vector>

#include "util/utf8.hpp"

namespace vd::preview {
namespace {

std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) out.push_back(utf8::next(s, i));
  return out;
}

// Alternating upper/lower pairs: even code point upper, odd lower.
bool inPairedRange(char32_t r) {
  return (r >= 0x0100 && r <= 0x012F) || (r >= 0x0132 && r <= 0x0137) ||
         (r >= 0x014A && r <= 0x0177) || (r >= 0x0182 && r <= 0x0185) ||
         (r >= 0x01DE && r <= 0x01EF) || (r >= 0x01F8 && r <= 0x021F) ||
         (r >= 0x0222 && r <= 0x0233) || (r >= 0x0246 && r <= 0x024F) ||
         (r >= 0x03D8 && r <= 0x03EF) || (r >= 0x0460 && r <= 0x0481) ||
         (r >= 0x048A && r <= 0x04BF) || (r >= 0x04D0 && r <= 0x052F) ||
         (r >= 0x1E00 && r <= 0x1E95) || (r >= 0x1EA0 && r <= 0x1EFF);
}

// Odd upper, even lower.
bool inOddPairedRange(char32_t r) {
  return (r >= 0x0139 && r <= 0x0148) || (r >= 0x0179 && r <= 0x017E) ||
         (r >= 0x01CD && r <= 0x01DC) || (r >= 0x04C1 && r <= 0x04CE);
}

// The simple case fold of one code point (its lower-case partner for the
// scripts a screen title is likely to use).
char32_t simpleFold(char32_t r) {
  if (r >= 'A' && r <= 'Z') return r + 0x20;
  if (r < 0x80) return r;
  switch (r) {
    case 0x00B5: return 0x03BC;  // micro sign
    case 0x017F: return 's';     // long s
    case 0x212A: return 'k';     // Kelvin sign
    case 0x212B: return 0x00E5;  // Angstrom sign
    case 0x1E9E: return 0x00DF;  // capital sharp s
    case 0x0178: return 0x00FF;
    case 0x0386: return 0x03AC;
    case 0x038C: return 0x03CC;
    case 0x03C2: return 0x03C3;  // final sigma
    case 0x03D0: return 0x03B2;
    case 0x03D1: return 0x03B8;
    case 0x03D5: return 0x03C6;
    case 0x03D6: return 0x03C0;
    case 0x03F0: return 0x03BA;
    case 0x03F1: return 0x03C1;
    case 0x03F5: return 0x03B5;
    case 0x04C0: return 0x04CF;
    default: break;
  }
  if (r >= 0x00C0 && r <= 0x00DE && r != 0x00D7) return r + 0x20;
  if (r >= 0x0388 && r <= 0x038A) return r + 37;
  if (r >= 0x038E && r <= 0x038F) return r + 63;
  if (r >= 0x0391 && r <= 0x03AB && r != 0x03A2) return r + 0x20;
  if (r >= 0x0400 && r <= 0x040F) return r + 0x50;
  if (r >= 0x0410 && r <= 0x042F) return r + 0x20;
  if (r >= 0x0531 && r <= 0x0556) return r + 0x30;
  if (r >= 0xFF21 && r <= 0xFF3A) return r + 0x20;  // full-width Latin
  if (inPairedRange(r)) return r | 1;
  if (inOddPairedRange(r)) return (r & 1) ? r + 1 : r;
  return r;
}

}  // namespace

size_t runeCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) utf8::next(s, i);
  return n;
}

std::string firstRunes(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) utf8::next(s, i);
  return std::string(s.substr(0, i));
}

bool equalFold(std::string_view a, std::string_view b) {
  auto ra = decode(a);
  auto rb = decode(b);
  if (ra.size() != rb.size()) return false;
  for (size_t i = 0; i < ra.size(); ++i)
    if (simpleFold(ra[i]) != simpleFold(rb[i])) return false;
  return true;
}

}  // namespace vd::preview
