#include "util/text.hpp"

#include <gtest/gtest.h>

namespace vd {
namespace {

TEST(Text, LowerFirstMakesOutsideMessagesFragments) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"Permission denied", "permission denied"},
      {"Couldn't connect to server", "couldn't connect to server"},
      {"TLS handshake failed", "TLS handshake failed"},  // an acronym keeps its case
      {"EOF", "EOF"},
      {"A", "a"},
      {"already lower", "already lower"},
      {"", ""},
      {"\u00C9chec", "\u00C9chec"},  // only ASCII letters change
  };
  for (const auto& c : cases) EXPECT_EQ(text::lowerFirst(c.in), c.want) << c.in;
}

// %q: the quoting Go's strconv.Quote does, byte for byte.
TEST(Text, QuoteEscapesLikeGo) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"\x01\x1b\x7f", R"("\x01\x1b\x7f")"},
      {"Überfällig — ok €", R"("Überfällig — ok €")"},  // printable characters stay
      {"\u200BOrders", R"("\u200bOrders")"},            // zero width space
      {"\xC2\xA0\xE3\x80\x80", R"("\u00a0\u3000")"},    // spaces other than ASCII's
      {"\xC2\x85", R"("\u0085")"},                      // C1 control
      {"\xEF\xBB\xBF", R"("\ufeff")"},                  // byte order mark
      {"\xEE\x80\x80", R"("\ue000")"},                  // private use
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"},          // language tag, outside the BMP
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},     // emoji stays
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},             // a real U+FFFD stays
      {"a\xFFz", R"("a\xffz")"},                        // ill-formed bytes as \xNN
      {"\xE2\x82", R"("\xe2\x82")"},                    // a cut sequence, byte by byte
      {"\xC0\xAF", R"("\xc0\xaf")"},                    // an overlong form
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},            // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(text::quote(c.in), c.want) << c.in;
}

TEST(Text, ToLowerAndTrimAreUnicode) {
  EXPECT_EQ(text::toLower("ÉDITEUR Überfällig"), "éditeur überfällig");
  EXPECT_EQ(text::toLower("Content-Type"), "content-type");
  EXPECT_EQ(text::trim("\xC2\xA0 title \xE3\x80\x80"), "title");
  EXPECT_EQ(text::trim("\xE3\x80\x80"), "");
}

}  // namespace
}  // namespace vd
