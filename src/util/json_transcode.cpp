// Two passes: the scanner checks the text by the reader's rules and lays it
// out as a flat list of tokens (text spans, no copies); the writer walks that
// list and writes each value in the encoder's form, sorting each object's
// members by key. Strings without escapes are written from the text itself,
// so a large answer costs its tokens (24 bytes each) and its output.
#include "util/json_transcode.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "util/json_decode.hpp"
#include "util/utf8.hpp"

namespace vd::json {

namespace {

enum class Kind : uint8_t { String, Number, True, False, Null, Array, Object };

struct Token {
  size_t begin;  // strings: the first byte after the quote; others: the first byte
  size_t end;    // strings: the closing quote; others: one past the last byte
  uint32_t next = 0;  // containers: the index of the token after the container's last one
  Kind kind;
  bool escaped = false;  // strings: holds a backslash
};

// Checks the text as json::parse does, with its messages, and records the
// tokens of values at most `recordDepth` containers deep (the members of
// the top-level object are at depth 1).
class Scanner {
 public:
  Scanner(std::string_view text, size_t recordDepth)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()), begin_(p_),
        recordDepth_(recordDepth) {}

  Status run() {
    if (auto st = value(); !st) return st;
    skipSpace();
    if (p_ != end_) return fail("unexpected content after the value");
    return {};
  }

  std::vector<Token>& tokens() { return tokens_; }

 private:
  struct Open {
    size_t token;  // its index in tokens_, or SIZE_MAX when not recorded
    bool object;
  };

  bool recording() const { return stack_.size() <= recordDepth_; }

  void record(Kind k, const unsigned char* b, const unsigned char* e, bool escaped = false) {
    if (!recording()) return;
    tokens_.push_back(Token{static_cast<size_t>(b - begin_), static_cast<size_t>(e - begin_), 0, k, escaped});
  }

  Status value() {
    for (;;) {
      skipSpace();
      if (p_ == end_) return fail("unexpected end of input");
      unsigned char c = *p_;
      if (c == '{' || c == '[') {
        if (stack_.size() >= kMaxDepth) return fail("nesting deeper than 512 levels");
        bool object = c == '{';
        size_t index = SIZE_MAX;
        if (recording()) {
          index = tokens_.size();
          record(object ? Kind::Object : Kind::Array, p_, p_);
        }
        ++p_;
        stack_.push_back(Open{index, object});
        skipSpace();
        if (p_ < end_ && *p_ == (object ? '}' : ']')) {
          ++p_;
          close();
        } else {
          if (auto st = openMember(); !st) return st;
          continue;
        }
      } else if (auto st = scalar(); !st) {
        return st;
      }
      for (;;) {
        if (stack_.empty()) return {};
        skipSpace();
        if (p_ == end_) return fail("unexpected end of input");
        bool object = stack_.back().object;
        if (*p_ == ',') {
          ++p_;
          if (auto st = openMember(); !st) return st;
          break;
        }
        if (*p_ == (object ? '}' : ']')) {
          ++p_;
          close();
          continue;
        }
        return fail(object ? "expected ',' or '}'" : "expected ',' or ']'");
      }
    }
  }

  void close() {
    Open top = stack_.back();
    stack_.pop_back();
    if (top.token == SIZE_MAX) return;
    Token& t = tokens_[top.token];
    t.end = static_cast<size_t>(p_ - begin_);
    t.next = static_cast<uint32_t>(tokens_.size());
  }

  // An object's key and colon (an array element needs nothing).
  Status openMember() {
    if (!stack_.back().object) return {};
    skipSpace();
    if (p_ == end_ || *p_ != '"') return fail("expected a key");
    if (auto st = string(); !st) return st;
    skipSpace();
    if (p_ == end_ || *p_ != ':') return fail("expected ':'");
    ++p_;
    return {};
  }

  Error fail(const char* what) const {
    return Error(std::string("json: ") + what + " at byte " + std::to_string(p_ - begin_), ErrorKind::Parse);
  }

  void skipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(const char* word, size_t n) {
    if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }

  Status scalar() {
    const unsigned char* start = p_;
    switch (*p_) {
      case '"': return string();
      case 't':
        if (!literal("true", 4)) return fail("invalid literal");
        record(Kind::True, start, p_);
        return {};
      case 'f':
        if (!literal("false", 5)) return fail("invalid literal");
        record(Kind::False, start, p_);
        return {};
      case 'n':
        if (!literal("null", 4)) return fail("invalid literal");
        record(Kind::Null, start, p_);
        return {};
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return number();
        return fail("unexpected character");
    }
  }

  const unsigned char* closingQuote(const unsigned char* q) const {
    for (;;) {
      const void* hit = std::memchr(q, '"', static_cast<size_t>(end_ - q));
      if (!hit) return nullptr;
      auto quote = static_cast<const unsigned char*>(hit);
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

  static bool isHex(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  // Checks a string (keys too) without decoding it.
  Status string() {
    ++p_;
    const unsigned char* open = p_;
    const unsigned char* close = closingQuote(p_);
    if (!close) return fail("unterminated string");
    bool escaped = false;
    while (p_ < close) {
      p_ = plainRunEnd(p_, close);
      if (p_ == close) break;
      unsigned char c = *p_;
      if (c < 0x20) return fail("control character in string");
      if (c >= 0x80) {
        size_t n = utf8::sequenceLength(
            std::string_view(reinterpret_cast<const char*>(p_), static_cast<size_t>(close - p_)), 0);
        if (n == 0) return fail("invalid UTF-8 in string");
        p_ += n;
        continue;
      }
      escaped = true;
      unsigned char e = p_[1];
      p_ += 2;
      switch (e) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
        case 'u':
          if (close - p_ < 4 || !isHex(p_[0]) || !isHex(p_[1]) || !isHex(p_[2]) || !isHex(p_[3]))
            return fail("invalid \\u escape");
          p_ += 4;
          break;
        default:
          return fail("invalid escape");
      }
    }
    if (p_ != close) return fail("invalid string");
    // A key is recorded with its container's members, at the same depth.
    record(Kind::String, open, close, escaped);
    p_ = close + 1;
    return {};
  }

  Status number() {
    const unsigned char* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_) return fail("invalid number");
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      return fail("invalid number");
    }
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return fail("invalid number");
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return fail("invalid number");
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    // A number beyond the double range is refused, as the reader refuses it.
    if (auto st = checkRange(start); !st) return st;
    record(Kind::Number, start, p_);
    return {};
  }

  Status checkRange(const unsigned char* start) {
    const char* a = reinterpret_cast<const char*>(start);
    const char* b = reinterpret_cast<const char*>(p_);
    // Short integers are always in range; only long or exponent forms can
    // overflow a double.
    if (b - a < 300 && std::find_if(a, b, [](char c) { return c == 'e' || c == 'E'; }) == b) return {};
    double d = 0;
    auto r = std::from_chars(a, b, d);
    if (r.ec == std::errc::result_out_of_range) {
      d = std::strtod(std::string(a, b).c_str(), nullptr);
      if (std::isinf(d)) return fail("number out of range");
    }
    return {};
  }

  const unsigned char* p_;
  const unsigned char* end_;
  const unsigned char* begin_;
  size_t recordDepth_;
  std::vector<Open> stack_;
  std::vector<Token> tokens_;
};

int32_t hex4(const char* p) {
  int32_t cp = 0;
  for (int i = 0; i < 4; ++i) {
    char c = p[i];
    cp <<= 4;
    if (c >= '0' && c <= '9') cp |= c - '0';
    else if (c >= 'a' && c <= 'f') cp |= c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') cp |= c - 'A' + 10;
    else return -1;
  }
  return cp;
}

// The content of a checked string with escapes, decoded as the reader
// decodes it (a lone surrogate reads as U+FFFD).
void unescape(std::string& out, std::string_view s) {
  out.clear();
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t slash = s.find('\\', i);
    if (slash == std::string_view::npos) slash = s.size();
    out.append(s.data() + i, slash - i);
    i = slash;
    if (i == s.size()) break;
    char e = s[i + 1];
    i += 2;
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        int32_t cp = hex4(s.data() + i);
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          int32_t lo = s.size() - i >= 6 && s[i] == '\\' && s[i + 1] == 'u' ? hex4(s.data() + i + 2) : -1;
          if (lo >= 0xDC00 && lo <= 0xDFFF) {
            i += 6;
            utf8::append(out, 0x10000 + ((static_cast<uint32_t>(cp) - 0xD800) << 10) + (lo - 0xDC00));
          } else {
            utf8::append(out, utf8::kReplacement);
          }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          utf8::append(out, utf8::kReplacement);
        } else {
          utf8::append(out, static_cast<uint32_t>(cp));
        }
        break;
      }
      default: out += e; break;  // " \ /
    }
  }
}

// A checked number in the encoder's form: integers that fit 64 bits as they
// are ("-0" as "0"), everything else through a double.
void appendNumberText(std::string& out, std::string_view t) {
  const char* a = t.data();
  const char* b = a + t.size();
  bool integral = t.find_first_of(".eE") == std::string_view::npos;
  if (integral) {
    if (t[0] == '-') {
      int64_t v;
      if (auto r = std::from_chars(a, b, v); r.ec == std::errc() && r.ptr == b) {
        if (v == 0) out += '0';
        else out.append(a, b);
        return;
      }
    } else {
      uint64_t v;
      if (auto r = std::from_chars(a, b, v); r.ec == std::errc() && r.ptr == b) {
        out.append(a, b);
        return;
      }
    }
  }
  double d = 0;
  auto r = std::from_chars(a, b, d);
  if (r.ec == std::errc::result_out_of_range) d = std::strtod(std::string(a, b).c_str(), nullptr);
  appendNumber(out, d);
}

class Writer {
 public:
  Writer(std::string_view text, const std::vector<Token>& tokens, Escape esc)
      : text_(text), tokens_(tokens), esc_(esc) {}

  // Writes the value at tokens_[i]; returns the index after it.
  size_t value(std::string& out, size_t i, size_t depth) {
    const Token& t = tokens_[i];
    switch (t.kind) {
      case Kind::String: string(out, t); return i + 1;
      case Kind::Number: appendNumberText(out, span(t)); return i + 1;
      case Kind::True: out.append("true", 4); return i + 1;
      case Kind::False: out.append("false", 5); return i + 1;
      case Kind::Null: out.append("null", 4); return i + 1;
      case Kind::Array: {
        out += '[';
        for (size_t k = i + 1; k < t.next;) {
          if (k != i + 1) out += ',';
          k = value(out, k, depth + 1);
        }
        out += ']';
        return t.next;
      }
      case Kind::Object: object(out, i, depth); return t.next;
    }
    return i + 1;
  }

 private:
  struct Member {
    std::string_view key;
    size_t value;  // token index
    bool plain;    // the key as written needs no escaping (no backslash in the text)
  };

  std::string_view span(const Token& t) const { return text_.substr(t.begin, t.end - t.begin); }

  size_t skip(size_t i) const {
    const Token& t = tokens_[i];
    return t.kind == Kind::Array || t.kind == Kind::Object ? t.next : i + 1;
  }

  void string(std::string& out, const Token& t) {
    std::string_view raw = span(t);
    if (!t.escaped) {
      // Checked already: no controls, no quotes or backslashes, valid UTF-8,
      // so without HTML escaping the text is its own encoding.
      if (esc_ == Escape::None) {
        out += '"';
        out.append(raw);
        out += '"';
      } else {
        appendString(out, raw, esc_);
      }
      return;
    }
    unescape(scratch_, raw);
    appendString(out, scratch_, esc_);
  }

  void object(std::string& out, size_t i, size_t depth) {
    const Token& t = tokens_[i];
    if (members_.size() <= depth) members_.resize(depth + 1);
    if (keys_.size() <= depth) keys_.resize(depth + 1);
    auto& members = members_[depth];
    auto& keys = keys_[depth];
    members.clear();
    keys.clear();
    size_t escapedKeys = 0;
    for (size_t k = i + 1; k < t.next; k = skip(k + 1)) escapedKeys += tokens_[k].escaped;
    // Decoded keys live in `keys`, which is never grown past its reserve
    // while views into it are held.
    keys.reserve(escapedKeys);
    for (size_t k = i + 1; k < t.next; k = skip(k + 1)) {
      const Token& key = tokens_[k];
      if (key.escaped) {
        keys.emplace_back();
        unescape(keys.back(), span(key));
        members.push_back(Member{keys.back(), k + 1, false});
      } else {
        members.push_back(Member{span(key), k + 1, true});
      }
    }
    // Byte order of keys; of equal keys the last one written counts.
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.key < b.key; });
    out += '{';
    bool first = true;
    for (size_t m = 0; m < members.size(); ++m) {
      if (m + 1 < members.size() && members[m + 1].key == members[m].key) continue;
      if (!first) out += ',';
      first = false;
      if (members[m].plain && esc_ == Escape::None) {
        out += '"';
        out.append(members[m].key);
        out.append("\":", 2);
      } else {
        appendString(out, members[m].key, esc_);
        out += ':';
      }
      value(out, members[m].value, depth + 1);
    }
    out += '}';
  }

  std::string_view text_;
  const std::vector<Token>& tokens_;
  Escape esc_;
  std::string scratch_;
  // Per depth, reused across the objects at that depth: a deeper object
  // never touches the lists of the levels still being written, and a deque
  // keeps them in place as it grows.
  std::deque<std::vector<Member>> members_;
  std::deque<std::vector<std::string>> keys_;
};

}  // namespace

Status appendTranscoded(std::string& out, std::string_view text, Escape esc) {
  std::vector<Token> tokens;
  {
    Scanner scanner(text, kMaxDepth + 1);
    if (auto st = scanner.run(); !st) return st;
    tokens = std::move(scanner.tokens());
  }
  // Usually about the input's size. The reserve has room to spare (numbers
  // and escapes may grow), so that a large text is not copied to a larger
  // buffer on its way out; pages never written cost no memory.
  out.reserve(out.size() + text.size() + text.size() / 4 + 64);
  Writer(text, tokens, esc).value(out, 0, 0);
  return {};
}

Result<MemberSpan> findMember(std::string_view objectText, std::string_view key) {
  Scanner scanner(objectText, 1);
  if (auto st = scanner.run(); !st) return st.error();
  const auto& tokens = scanner.tokens();
  if (tokens.empty() || tokens[0].kind != Kind::Object)
    return Error("json: value is not an object", ErrorKind::Parse);
  MemberSpan found;
  std::string decoded;
  for (size_t k = 1; k + 1 < tokens.size();) {
    const Token& name = tokens[k];
    const Token& value = tokens[k + 1];
    std::string_view raw = objectText.substr(name.begin, name.end - name.begin);
    if (name.escaped) {
      unescape(decoded, raw);
      raw = decoded;
    }
    size_t valueEnd = value.kind == Kind::String ? value.end + 1 : value.end;
    size_t valueBegin = value.kind == Kind::String ? value.begin - 1 : value.begin;
    if (raw == key) found = MemberSpan{objectText.substr(valueBegin, valueEnd - valueBegin), true};
    k = value.kind == Kind::Array || value.kind == Kind::Object ? value.next : k + 2;
  }
  return found;
}

Result<MemberAside> setMemberAside(std::string_view objectText, std::string_view key) {
  auto member = findMember(objectText, key);
  if (!member) return member.error();
  MemberAside out;
  if (!member->found || member->value == "null") {
    out.rest = std::string(objectText);
    return out;
  }
  size_t at = static_cast<size_t>(member->value.data() - objectText.data());
  out.rest.reserve(objectText.size() - member->value.size() + 4);
  out.rest.append(objectText.substr(0, at));
  out.rest += "null";
  out.rest.append(objectText.substr(at + member->value.size()));
  out.value = member->value;
  return out;
}

}  // namespace vd::json
