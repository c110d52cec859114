/*
 * Checks the byte-level UTF-8 routines against hand-written byte strings: decoding one code point
 * at a time with an advancing index, stripping ill-formed bytes, measuring a single sequence, and
 * encoding. Ill-formed input is expected to decode one byte at a time, so an overlong form, a
 * surrogate or a value past U+10FFFF yields one kReplacement per byte rather than one per
 * sequence. The encoding test closes the loop by decoding what it appended.
 */
#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vd::utf8 {
namespace {

// Each case: the bytes, the code points next() reads from them (U+FFFD for
// each ill-formed byte) and what dropInvalid keeps.
TEST(Utf8, WellFormedSequencesOnly) {
  // One input with both expectations: points must hold exactly one entry per call to next(), and
  // kept is the whole result of dropInvalid, so "" means every byte was ill-formed.
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<char32_t> points;
    std::string kept;
  };
  const Case cases[] = {
      {"ascii", "a b", {'a', ' ', 'b'}, "a b"},
      {"two bytes", "\xC3\xA9", {0xE9}, "\xC3\xA9"},
      {"three bytes", "\xE2\x80\xA8", {0x2028}, "\xE2\x80\xA8"},
      {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}, "\xF0\x9F\x98\x80"},
      {"highest scalar", "\xF4\x8F\xBF\xBF", {0x10FFFF}, "\xF4\x8F\xBF\xBF"},
      {"lone continuation", "a\x80z", {'a', kReplacement, 'z'}, "az"},
      {"overlong two bytes", "\xC0\xAF", {kReplacement, kReplacement}, ""},
      {"overlong three bytes", "\xE0\x80\x80", {kReplacement, kReplacement, kReplacement}, ""},
      {"overlong four bytes", "\xF0\x80\x80\x80", {kReplacement, kReplacement, kReplacement, kReplacement}, ""},
      {"surrogate", "\xED\xA0\x80", {kReplacement, kReplacement, kReplacement}, ""},
      {"past U+10FFFF", "\xF4\x90\x80\x80", {kReplacement, kReplacement, kReplacement, kReplacement}, ""},
      {"never a lead byte", "\xF5\xFF", {kReplacement, kReplacement}, ""},
      {"cut short at the end", "x\xE2\x80", {'x', kReplacement, kReplacement}, "x"},
      {"cut short by ascii", "\xE2\x80x", {kReplacement, kReplacement, 'x'}, "x"},
  };
  for (const auto& c : cases) {
    std::vector<char32_t> points;
    // The loop has no increment of its own; next() moves i past what it read, one byte for each
    // ill-formed byte, so "\xE2\x80x" reads as two replacements and then 'x'.
    for (size_t i = 0; i < c.bytes.size();) points.push_back(next(c.bytes, i));
    EXPECT_EQ(points, c.points) << c.name;
    EXPECT_EQ(dropInvalid(c.bytes), c.kept) << c.name;
  }
}

TEST(Utf8, SequenceLengthReportsTheCodePoint) {
  char32_t cp = 0;
  // C3 A9 is a two-byte sequence; its payload bits (0x03 << 6) | 0x29 give 0xE9, é.
  EXPECT_EQ(sequenceLength("\xC3\xA9!", 0, &cp), 2u);
  EXPECT_EQ(cp, 0xE9u);
  EXPECT_EQ(sequenceLength("\xC3\xA9!", 2, &cp), 1u);
  EXPECT_EQ(cp, U'!');
  // A lead byte with nothing after it is not a sequence, so the length is 0; the code-point
  // pointer may be omitted.
  EXPECT_EQ(sequenceLength("\xC3", 0), 0u);
}

TEST(Utf8, AppendEncodesEachLength) {
  // One value per encoded length: 0x24 takes one byte, 0xA2 two, 0x20AC three, and 0x10348 and
  // 0x10FFFF four, the last being the top of the range.
  for (char32_t cp : {char32_t{0x24}, char32_t{0xA2}, char32_t{0x20AC}, char32_t{0x10348}, char32_t{0x10FFFF}}) {
    std::string s;
    append(s, cp);
    size_t i = 0;
    EXPECT_EQ(next(s, i), cp);
    // i landing exactly on the end shows append wrote one whole sequence and nothing after it.
    EXPECT_EQ(i, s.size());
  }
}

}  // namespace
}  // namespace vd::utf8
