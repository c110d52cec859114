#pragma once
// Unicode character properties and the text operations built on them, with
// the tables generated at build time from the Unicode Character Database
// (cmake/Unicode.cmake). The rules are those of Go's unicode and strings
// packages, whose behaviour the messages and comparisons of this program
// follow: no locale (a Turkish dotted capital I lower-cases to i, and simple
// folding leaves it alone), one code point in, one code point out.
#include <string>
#include <string_view>

namespace vd::unicode {

// The simple lower-case mapping of a code point (UnicodeData.txt), or the
// code point itself when it has none.
char32_t toLower(char32_t r);

// Every code point of s lower-cased; a byte that is not part of well-formed
// UTF-8 becomes U+FFFD, as the decoder reads it.
std::string toLower(std::string_view s);

// The simple case folding of a code point (CaseFolding.txt, statuses C and
// S), or the code point itself. Every member of a case class folds to the
// same one (K, k and the Kelvin sign to k; Σ, σ and final ς to σ), so two
// code points are equal ignoring case exactly when their folds are equal.
char32_t simpleFold(char32_t r);

// Equal under simple case folding, code point by code point; ill-formed
// bytes read as U+FFFD on both sides.
bool equalFold(std::string_view a, std::string_view b);

// The White_Space property: ASCII tab, line feed, vertical tab, form feed,
// carriage return and space, NEL, no-break space, the typographic spaces of
// General Punctuation, the line and paragraph separators, the ideographic
// space and the few others.
bool isSpace(char32_t r);

// s without white space (isSpace) at either end; ill-formed bytes are not
// white space and are kept.
std::string_view trimSpace(std::string_view s);

// Nothing but white space (or nothing at all).
inline bool isBlank(std::string_view s) { return trimSpace(s).empty(); }

// Printable as it is in a quoted text: letters, marks, numbers, punctuation,
// symbols and the ASCII space (no other space, no control or format
// character, nothing unassigned).
bool isPrint(char32_t r);

}  // namespace vd::unicode
