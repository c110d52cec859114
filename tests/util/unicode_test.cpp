// The Unicode tables and the text operations on them. Expected values come
// from the Unicode Character Database by hand (UnicodeData.txt,
// CaseFolding.txt, PropList.txt), not from the code under test.
#include "util/unicode.hpp"

#include <gtest/gtest.h>

#include <string>

#include "util/utf8.hpp"

namespace vd {
namespace {

std::string hexOf(char32_t r) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(r));
  return buf;
}

struct RuneCase {
  char32_t in;
  char32_t want;
  const char* why;
};

TEST(Unicode, ToLowerOfOneCodePoint) {
  const RuneCase cases[] = {
      {'A', 'a', "ASCII"},
      {'z', 'z', "already lower"},
      {'1', '1', "not a letter"},
      {0x00DC, 0x00FC, "Ü, Latin-1"},
      {0x00C9, 0x00E9, "É"},
      {0x00D7, 0x00D7, "multiplication sign between the Latin-1 capitals"},
      {0x0100, 0x0101, "Ā, alternating pairs of Latin Extended-A"},
      {0x0101, 0x0101, "ā, the lower half of a pair"},
      {0x0139, 0x013A, "Ĺ, a pair starting at an odd code point"},
      {0x0130, 'i', "dotted capital I lower-cases to plain i (no locale)"},
      {'I', 'i', "no Turkish rule for I"},
      {0x0131, 0x0131, "dotless ı has no lower case of its own"},
      {0x1E9E, 0x00DF, "capital sharp s"},
      {0x01C4, 0x01C6, "DŽ"},
      {0x01C5, 0x01C6, "title-case Dž"},
      {0x03A3, 0x03C3, "Σ to σ, never to final ς"},
      {0x0401, 0x0451, "Ё"},
      {0x0414, 0x0434, "Д"},
      {0x04C1, 0x04C2, "Ӂ, a Cyrillic pair starting at an odd code point"},
      {0x10A0, 0x2D00, "Georgian Asomtavruli to Nuskhuri"},
      {0x13A0, 0xAB70, "Cherokee capital to its small letter"},
      {0x212A, 'k', "Kelvin sign"},
      {0x2126, 0x03C9, "Ohm sign"},
      {0xFF21, 0xFF41, "full-width A"},
      {0x10400, 0x10428, "Deseret, outside the Basic Multilingual Plane"},
      {0x1E921, 0x1E943, "Adlam"},
      {0x10FFFF, 0x10FFFF, "the last code point"},
  };
  for (const auto& c : cases) EXPECT_EQ(hexOf(unicode::toLower(c.in)), hexOf(c.want)) << c.why;
}

TEST(Unicode, ToLowerOfText) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"", ""},
      {"Orders", "orders"},
      {"Überfällig", "überfällig"},
      {"ÉDITEUR", "éditeur"},
      {"НАСТРОЙКИ", "настройки"},
      {"ΣΟΦΟΣ", "σοφοσ"},  // one code point at a time: no final-sigma rule
      {"İSTANBUL", "istanbul"},
      {"STRAẞE", "straße"},
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret 𐐀 → 𐐨
      {"A\xFF"
       "B",
       "a\xEF\xBF\xBD"
       "b"},                                     // an ill-formed byte becomes U+FFFD
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // a cut sequence: each byte on its own
      {"\xC3\x9C\xFF", "\xC3\xBC\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode::toLower(c.in), c.want) << c.in;
}

TEST(Unicode, SimpleFoldFollowsCaseFoldingStatusesCAndS) {
  const RuneCase cases[] = {
      {'A', 'a', "ASCII"},
      {'a', 'a', "already folded"},
      {'I', 'i', "no Turkish rule"},
      {0x0130, 0x0130, "dotted capital I has only full and Turkic foldings"},
      {0x0131, 0x0131, "dotless ı has no folding"},
      {0x00B5, 0x03BC, "micro sign to Greek mu"},
      {0x017F, 's', "long s"},
      {0x212A, 'k', "Kelvin sign"},
      {0x212B, 0x00E5, "Angstrom sign"},
      {0x1E9E, 0x00DF, "capital sharp s folds simply to ß (its full folding is ss)"},
      {0x00DF, 0x00DF, "ß"},
      {0x03C2, 0x03C3, "final sigma"},
      {0x03A3, 0x03C3, "capital sigma"},
      {0x03D0, 0x03B2, "curled beta"},
      {0x1E9B, 0x1E61, "long s with dot above"},
      {0x01C5, 0x01C6, "title-case Dž"},
      {0x0412, 0x0432, "Cyrillic В"},
      {0x1C80, 0x0432, "Old Cyrillic rounded ve folds with В"},
      {0xAB70, 0x13A0, "Cherokee small letters fold to the capitals"},
      {0x13A0, 0x13A0, "Cherokee capital"},
      {0x13F8, 0x13F0, "Cherokee small ye"},
      {0x10400, 0x10428, "Deseret"},
      {0x1E900, 0x1E922, "Adlam"},
      {0x4E00, 0x4E00, "a letter without case"},
  };
  for (const auto& c : cases) EXPECT_EQ(hexOf(unicode::simpleFold(c.in)), hexOf(c.want)) << c.why;
}

TEST(Unicode, EqualFold) {
  const struct {
    const char* a;
    const char* b;
    bool want;
  } cases[] = {
      {"Settings", "settings", true},
      {"Überfällig", "überfällig", true},
      {"Éditeur", "éditeur", true},
      {"НАСТРОЙКИ", "настройки", true},
      {"ΣΟΦΟΣ", "σοφος", true},  // final sigma
      {"ẞ", "ß", true},
      {"STRASSE", "straße", false},  // ss is a full folding, not a simple one
      {"I", "i", true},
      {"İ", "i", false},
      {"I", "ı", false},
      {"\xE2\x84\xAA", "k", true},                     // Kelvin sign
      {"Ꭰ", "ꭰ", true},                              // Cherokee
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", true},  // Deseret 𐐀 / 𐐨
      {"a", "ab", false},
      {"ab", "a", false},
      {"", "", true},
      {"\xFF", "\xFE", true},  // both read as U+FFFD
      {"\xFF", "\xEF\xBF\xBD", true},
      {"a\xFF", "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode::equalFold(c.a, c.b), c.want) << c.a << " / " << c.b;
    EXPECT_EQ(unicode::equalFold(c.b, c.a), c.want) << c.b << " / " << c.a;
  }
}

TEST(Unicode, WhiteSpaceIsTheUnicodeProperty) {
  const struct {
    char32_t r;
    bool want;
  } cases[] = {
      {' ', true},     {'\t', true},    {'\n', true},    {'\v', true},    {'\f', true},
      {'\r', true},    {0x85, true},    {0xA0, true},    {0x1680, true},  {0x2000, true},
      {0x200A, true},  {0x2028, true},  {0x2029, true},  {0x202F, true},  {0x205F, true},
      {0x3000, true},  {'x', false},    {0x1F, false},   {0x200B, false},  // zero width space is a format character
      {0x180E, false},  // Mongolian vowel separator, no longer white space
      {0xFEFF, false}, {0x2060, false}, {0xFFFD, false},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode::isSpace(c.r), c.want) << hexOf(c.r);
}

TEST(Unicode, TrimSpace) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\n\v\f\r x y \r\n", "x y"},
      {"\xC2\xA0Orders\xE3\x80\x80", "Orders"},                    // no-break space, ideographic space
      {"\xE2\x80\x83\xE2\x80\xA8x\xE2\x80\xAF\xC2\x85", "x"},      // em space, line separator, NNBSP, NEL
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero width space stays
      {"\xA0x\xA0", "\xA0x\xA0"},                                  // a lone 0xA0 byte is not a no-break space
      {" \xFFx\xFF ", "\xFFx\xFF"},                                // ill-formed bytes are kept
      {" x\xE2\x80", "x\xE2\x80"},                                 // a cut sequence at the end is kept
      {"x\x80\x80\x80\x80", "x\x80\x80\x80\x80"},
      {"\xC2\xA0", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(unicode::trimSpace(c.in)), c.want) << c.in;
    EXPECT_EQ(unicode::isBlank(c.in), std::string(c.want).empty()) << c.in;
  }
}

TEST(Unicode, IsPrint) {
  const struct {
    char32_t r;
    bool want;
    const char* why;
  } cases[] = {
      {'a', true, "letter"},
      {' ', true, "the ASCII space"},
      {'~', true, "symbol"},
      {0x00E9, true, "é"},
      {0x0301, true, "combining mark"},
      {0x0663, true, "Arabic-Indic digit"},
      {0x20AC, true, "euro sign"},
      {0x4E00, true, "CJK ideograph inside a First/Last range"},
      {0xAC01, true, "Hangul syllable inside a First/Last range"},
      {0x1F600, true, "emoji"},
      {0xFFFD, true, "replacement character"},
      {0x10400, true, "Deseret"},
      {0x1F, false, "control"},
      {0x7F, false, "DEL"},
      {0x85, false, "C1 control"},
      {0xA0, false, "no-break space"},
      {0x3000, false, "ideographic space"},
      {0x200B, false, "zero width space (format)"},
      {0x2028, false, "line separator"},
      {0xE000, false, "private use"},
      {0x0378, false, "unassigned"},
      {0xE0001, false, "language tag"},
      {0x10FFFF, false, "noncharacter"},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode::isPrint(c.r), c.want) << hexOf(c.r) << " " << c.why;
}

// Every code point, to catch a table range written the wrong way round or a
// stride that lands on the wrong half of a pair: lower-casing and folding are
// idempotent, and a code point folds like its lower case (except İ, which
// lower-cases to i but has no simple folding).
TEST(Unicode, TablesAreConsistentForEveryCodePoint) {
  for (char32_t r = 0; r <= 0x10FFFF; ++r) {
    if (r >= 0xD800 && r <= 0xDFFF) continue;
    char32_t lower = unicode::toLower(r);
    char32_t fold = unicode::simpleFold(r);
    ASSERT_EQ(unicode::toLower(lower), lower) << hexOf(r);
    ASSERT_EQ(unicode::simpleFold(fold), fold) << hexOf(r);
    if (r != 0x0130) {
      ASSERT_EQ(unicode::simpleFold(lower), fold) << hexOf(r);
    }
    ASSERT_FALSE(unicode::isSpace(r) && unicode::isPrint(r) && r != ' ') << hexOf(r);
  }
}

}  // namespace
}  // namespace vd
