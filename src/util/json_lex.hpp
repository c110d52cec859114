#pragma once
// The byte-level rules of every JSON text the program reads, shared by the
// reader (util/json_decode) and the transcoder (util/json_transcode) so that
// the two accept the same texts and fail with the same message at the same
// byte.
//
// A Lexer walks one text and tells a handler what it finds; the handler
// builds a value or records spans. It never recurses: open containers are
// counted, and refused beyond kMaxDepth, so hostile nesting costs a refusal
// and nothing else. Everything here is inline, and the walk's own steps are
// forced inline: the loops over string bytes are the hot path of a large
// answer, and as separate calls they keep the position in memory instead of
// a register (measured: several percent more instructions per document).
//
// A handler provides:
//   void open(bool object, size_t offset)  a container opens at `offset`
//   void close(size_t end)                 the innermost one closed before `end`
//   void element()                         an array element follows
//   bool key(Lexer&)                       read the key at the quote (string())
//   void member()                          the key's value follows its colon
//   bool string(Lexer&)                    read the string value at the quote
//   void literal(Literal, size_t offset)   true, false or null
//   bool number(Lexer&, std::string_view text, NumberForm form)
//                                          the number just scanned (it ends at
//                                          the current byte)
// Those that return bool return false after the lexer refused the text
// (their call of string() or toDouble() did, or they called refuse()).
// Inside the walk a refusal is a pointer to its message, so the hot paths
// carry no Error; document() makes the one Error at the end.
//
// A string sink (for string() and stringContent()) provides:
//   void reserve(size_t)                   the content's length in the text
//   void plain(const unsigned char*, size_t)   bytes that stand for themselves
//   void escaped(char)                     a one-character escape, decoded
//   void codePoint(char32_t)               a \u escape (or pair), decoded
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "util/json_decode.hpp"
#include "util/result.hpp"
#include "util/utf8.hpp"

namespace vd::json {

enum class Literal : uint8_t { True, False, Null };

// Integer: neither a fraction nor an exponent; Fraction: a fraction only.
enum class NumberForm : uint8_t { Integer, Fraction, Exponent };

enum class NumberRead : uint8_t { Ok, Invalid, OutOfRange };

// A number's text (by the JSON grammar) as a double: underflow reads as
// zero, a value beyond the double range is OutOfRange.
inline NumberRead readDouble(std::string_view text, double& d) {
  const char* a = text.data();
  const char* b = a + text.size();
  d = 0;
  auto r = std::from_chars(a, b, d);
  if (r.ptr != b) return NumberRead::Invalid;
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves d alone here.
    d = std::strtod(std::string(a, b).c_str(), nullptr);
    return std::isinf(d) ? NumberRead::OutOfRange : NumberRead::Ok;
  }
  return r.ec == std::errc() ? NumberRead::Ok : NumberRead::Invalid;
}

// Decodes a string's content into a std::string.
struct DecodeInto {
  std::string& out;
  void reserve(size_t n) { out.reserve(n); }
  void plain(const unsigned char* p, size_t n) { out.append(reinterpret_cast<const char*>(p), n); }
  void escaped(char c) { out += c; }
  void codePoint(char32_t cp) { utf8::append(out, cp); }
};

// Checks a string's content without keeping it; notes whether it holds any
// escape.
struct CheckOnly {
  bool sawEscape = false;
  void reserve(size_t) {}
  void plain(const unsigned char*, size_t) {}
  void escaped(char) { sawEscape = true; }
  void codePoint(char32_t) { sawEscape = true; }
};

class Lexer {
 public:
  explicit Lexer(std::string_view text)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()), begin_(p_) {}

  // One value and nothing after it but white space.
  template <class Handler>
  Status document(Handler& h) {
    if (!value(h)) return error();
    skipSpace();
    if (p_ != end_) {
      refuse("unexpected content after the value");
      return error();
    }
    return {};
  }

  // Whether the text was refused for its nesting.
  bool tooDeep() const { return tooDeep_; }

  size_t offset() const { return static_cast<size_t>(p_ - begin_); }

  // Refuses the text at the current byte; always false.
  [[gnu::cold]] bool refuse(const char* what) {
    what_ = what;
    failedAt_ = p_;
    return false;
  }

  // The string whose opening quote is at the current byte, its content
  // given to `out`; afterwards the current byte is the one after the
  // closing quote.
  template <class Sink>
  [[gnu::always_inline]] bool string(Sink& out) {
    ++p_;  // opening quote
    const unsigned char* close = closingQuote(p_);
    if (!close) return refuse("unterminated string");
    out.reserve(static_cast<size_t>(close - p_));
    if (!stringContent(out, close)) return false;
    p_ = close + 1;
    return true;
  }

  // A string's content from the current byte up to `close` (its closing
  // quote, or the end of a text that holds only content).
  template <class Sink>
  [[gnu::always_inline]] bool stringContent(Sink& out, const unsigned char* close) {
    while (p_ < close) {
      const unsigned char* run = plainRunEnd(p_, close);
      if (run != p_) out.plain(p_, static_cast<size_t>(run - p_));
      p_ = run;
      if (p_ == close) break;
      unsigned char c = *p_;
      if (c < 0x20) return refuse("control character in string");
      if (c >= 0x80) {
        size_t n = utf8::sequenceLength(
            std::string_view(reinterpret_cast<const char*>(p_), static_cast<size_t>(close - p_)), 0);
        if (n == 0) return refuse("invalid UTF-8 in string");
        out.plain(p_, n);
        p_ += n;
        continue;
      }
      if (!escape(out, close)) return false;
    }
    if (p_ != close) return refuse("invalid string");
    return true;
  }

  // The value of the number just scanned (`text`, ending at the current
  // byte). One beyond the double range is refused; one that underflows
  // reads as zero.
  bool toDouble(std::string_view text, double& d) {
    switch (readDouble(text, d)) {
      case NumberRead::Ok: return true;
      case NumberRead::Invalid: return refuse("invalid number");
      case NumberRead::OutOfRange: return refuse("number out of range");
    }
    return true;
  }

  // Four hex digits at p, or -1.
  static int32_t hex4(const unsigned char* p) {
    int32_t cp = 0;
    for (int i = 0; i < 4; ++i) {
      unsigned char c = p[i];
      cp <<= 4;
      if (c >= '0' && c <= '9') cp |= c - '0';
      else if (c >= 'a' && c <= 'f') cp |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') cp |= c - 'A' + 10;
      else return -1;
    }
    return cp;
  }

 private:
  // Reads values until the one that started at the top level is complete.
  template <class Handler>
  [[gnu::always_inline]] bool value(Handler& h) {
    for (;;) {
      skipSpace();
      if (p_ == end_) return refuse("unexpected end of input");
      unsigned char c = *p_;
      if (c == '{' || c == '[') {
        if (depth_ >= kMaxDepth) {
          tooDeep_ = true;
          return refuse("nesting deeper than 512 levels");
        }
        bool object = c == '{';
        h.open(object, offset());
        ++p_;
        object_[depth_++] = object;
        skipSpace();
        if (p_ < end_ && *p_ == (object ? '}' : ']')) {
          ++p_;
          --depth_;
          h.close(offset());
        } else {
          if (!next(h)) return false;
          continue;
        }
      } else if (!scalar(h)) {
        return false;
      }
      // After a complete value: a separator, a closing bracket or the end.
      for (;;) {
        if (depth_ == 0) return true;
        skipSpace();
        if (p_ == end_) return refuse("unexpected end of input");
        bool object = object_[depth_ - 1];
        if (*p_ == ',') {
          ++p_;
          if (!next(h)) return false;
          break;
        }
        if (*p_ == (object ? '}' : ']')) {
          ++p_;
          --depth_;
          h.close(offset());
          continue;
        }
        return refuse(object ? "expected ',' or '}'" : "expected ',' or ']'");
      }
    }
  }

  // The next element of the innermost container, or the key and colon of
  // its next member.
  template <class Handler>
  [[gnu::always_inline]] bool next(Handler& h) {
    if (!object_[depth_ - 1]) {
      h.element();
      return true;
    }
    skipSpace();
    if (p_ == end_ || *p_ != '"') return refuse("expected a key");
    if (!h.key(*this)) return false;
    skipSpace();
    if (p_ == end_ || *p_ != ':') return refuse("expected ':'");
    ++p_;
    h.member();
    return true;
  }

  template <class Handler>
  [[gnu::always_inline]] bool scalar(Handler& h) {
    const unsigned char* start = p_;
    switch (*p_) {
      case '"':
        return h.string(*this);
      case 't':
        if (!literal("true", 4)) return refuse("invalid literal");
        h.literal(Literal::True, offset() - 4);
        return true;
      case 'f':
        if (!literal("false", 5)) return refuse("invalid literal");
        h.literal(Literal::False, offset() - 5);
        return true;
      case 'n':
        if (!literal("null", 4)) return refuse("invalid literal");
        h.literal(Literal::Null, offset() - 4);
        return true;
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
          NumberForm form = NumberForm::Integer;
          if (!number(form)) return false;
          return h.number(*this,
                          std::string_view(reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start)),
                          form);
        }
        return refuse("unexpected character");
    }
  }

  // Most texts are compact, so the usual byte is no space at all: one
  // comparison rules out all four.
  [[gnu::always_inline]] void skipSpace() {
    while (p_ < end_ && *p_ <= ' ' && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(const char* word, size_t n) {
    if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }

  // Scans a number by the JSON grammar, noting its form.
  [[gnu::always_inline]] bool number(NumberForm& form) {
    if (*p_ == '-') ++p_;
    if (p_ == end_) return refuse("invalid number");
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      skipDigits();
    } else {
      return refuse("invalid number");
    }
    if (p_ < end_ && *p_ == '.') {
      form = NumberForm::Fraction;
      ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return refuse("invalid number");
      skipDigits();
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      form = NumberForm::Exponent;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return refuse("invalid number");
      skipDigits();
    }
    return true;
  }

  void skipDigits() {
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
  }

  // The closing quote of the string whose content starts at q (skipping
  // escaped quotes), or nullptr.
  const unsigned char* closingQuote(const unsigned char* q) const {
    for (;;) {
      const void* hit = std::memchr(q, '"', static_cast<size_t>(end_ - q));
      if (!hit) return nullptr;
      auto quote = static_cast<const unsigned char*>(hit);
      // Escaped when preceded by an odd number of backslashes.
      size_t slashes = 0;
      for (auto b = quote; b > q && b[-1] == '\\'; --b) ++slashes;
      if (slashes % 2 == 0) return quote;
      q = quote + 1;
    }
  }

  // The end of the run of printable ASCII other than a backslash that
  // starts at p: eight bytes at a time while no byte in them ends it.
  static const unsigned char* plainRunEnd(const unsigned char* p, const unsigned char* end) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    while (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      uint64_t control = (w - 0x20 * kOnes) & ~w;  // a byte below 0x20 (or one of 0x80 and up)
      uint64_t slash = w ^ (0x5C * kOnes);
      uint64_t backslash = (slash - kOnes) & ~slash;
      if ((w | control | backslash) & kHigh) break;
      p += 8;
    }
    while (p < end && *p >= 0x20 && *p < 0x80 && *p != '\\') ++p;
    return p;
  }

  // The backslash escape at the current byte (the closing quote is never
  // escaped, so one more byte is there).
  template <class Sink>
  bool escape(Sink& out, const unsigned char* close) {
    unsigned char e = p_[1];
    p_ += 2;
    switch (e) {
      case '"': out.escaped('"'); return true;
      case '\\': out.escaped('\\'); return true;
      case '/': out.escaped('/'); return true;
      case 'b': out.escaped('\b'); return true;
      case 'f': out.escaped('\f'); return true;
      case 'n': out.escaped('\n'); return true;
      case 'r': out.escaped('\r'); return true;
      case 't': out.escaped('\t'); return true;
      case 'u': break;
      default: return refuse("invalid escape");
    }
    if (close - p_ < 4) return refuse("invalid \\u escape");
    int32_t cp = hex4(p_);
    if (cp < 0) return refuse("invalid \\u escape");
    p_ += 4;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A high surrogate pairs with a low one right after it. Alone
      // (JavaScript writes these when it cuts a string inside an emoji) it
      // reads as U+FFFD and whatever follows is read on its own.
      int32_t lo = close - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u' ? hex4(p_ + 2) : -1;
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        p_ += 6;
        out.codePoint(0x10000 + ((static_cast<char32_t>(cp) - 0xD800) << 10) + (static_cast<char32_t>(lo) - 0xDC00));
      } else {
        out.codePoint(utf8::kReplacement);
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      out.codePoint(utf8::kReplacement);  // a low surrogate without its high half
    } else {
      out.codePoint(static_cast<char32_t>(cp));
    }
    return true;
  }

  [[gnu::cold]] Error error() const {
    return Error(std::string("json: ") + what_ + " at byte " + std::to_string(failedAt_ - begin_),
                 ErrorKind::Parse);
  }

  const unsigned char* p_;
  const unsigned char* end_;
  const unsigned char* begin_;
  const char* what_ = "";
  const unsigned char* failedAt_ = nullptr;
  size_t depth_ = 0;
  bool tooDeep_ = false;
  // Per open container, innermost last: whether it is an object (only the
  // first depth_ entries are ever read, so they are left uninitialised).
  std::array<bool, kMaxDepth> object_;
};

}  // namespace vd::json
