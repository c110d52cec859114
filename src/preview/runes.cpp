/*
 * Counts and cuts UTF-8 text by code points, each utf8::next call stepping over one sequence.
 */
#include "preview/runes.hpp"

#include "util/utf8.hpp"

namespace vd::preview {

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

}  // namespace vd::preview
