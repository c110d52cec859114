// The program's one JSON reader, used for every input: MCP lines, plugin
// messages, /rpc bodies and answers, files and downloaded metadata.
//
// It never recurses: containers are tracked on an explicit stack, and the
// depth is checked as each container opens, so hostile nesting costs a
// refusal and nothing else. Each string is allocated once at its final size
// and long runs of plain characters are copied in one step, so a message of
// mostly string data costs about its own size again in memory.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/json_decode.hpp"
#include "util/utf8.hpp"

namespace vd::json {

namespace {

template <class J>
class Reader {
 public:
  Reader(std::string_view text, const DecodeOptions& opts)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()), begin_(p_),
        opts_(opts) {}

  Status document(J& root, DecodeFailure& why) {
    Status st = run(root);
    if (!st) {
      why = tooDeep_ ? DecodeFailure::TooDeep : DecodeFailure::Syntax;
      return st;
    }
    skipSpace();
    if (p_ != end_) {
      why = DecodeFailure::Syntax;
      return fail("unexpected content after the value");
    }
    return {};
  }

 private:
  struct Frame {
    J* container;
    bool object;
  };

  // Reads one value into `root`: scalars are stored where `slot` points;
  // an opened container is pushed and the next slot is a member or element
  // inside it.
  Status run(J& root) {
    J* slot = &root;
    for (;;) {
      // A value goes into *slot.
      skipSpace();
      if (p_ == end_) return fail("unexpected end of input");
      unsigned char c = *p_;
      if (c == '{' || c == '[') {
        if (stack_.size() >= kMaxDepth) {
          tooDeep_ = true;
          return fail("nesting deeper than 512 levels");
        }
        ++p_;
        bool object = c == '{';
        *slot = object ? J::object() : J::array();
        stack_.push_back(Frame{slot, object});
        skipSpace();
        if (p_ < end_ && *p_ == (object ? '}' : ']')) {
          ++p_;
          stack_.pop_back();
        } else {
          if (auto st = openSlot(slot); !st) return st;
          continue;
        }
      } else if (auto st = scalar(*slot); !st) {
        return st;
      }
      // After a complete value: a separator, a closing bracket or the end.
      for (;;) {
        if (stack_.empty()) return {};
        skipSpace();
        if (p_ == end_) return fail("unexpected end of input");
        Frame& top = stack_.back();
        if (*p_ == ',') {
          ++p_;
          slot = top.container;
          if (auto st = openSlot(slot); !st) return st;
          break;
        }
        if (*p_ == (top.object ? '}' : ']')) {
          ++p_;
          stack_.pop_back();
          continue;
        }
        return fail(top.object ? "expected ',' or '}'" : "expected ',' or ']'");
      }
    }
  }

  // The slot of the next member (after its key and colon) or element of the
  // container on top of the stack.
  Status openSlot(J*& slot) {
    Frame& top = stack_.back();
    if (!top.object) {
      top.container->push_back(nullptr);
      slot = &top.container->back();
      return {};
    }
    skipSpace();
    if (p_ == end_ || *p_ != '"') return fail("expected a key");
    std::string key;
    if (auto st = string(key); !st) return st;
    skipSpace();
    if (p_ == end_ || *p_ != ':') return fail("expected ':'");
    ++p_;
    J& member = (*top.container)[std::move(key)];
    member = nullptr;  // a repeated key keeps the last value
    slot = &member;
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

  Status scalar(J& out) {
    switch (*p_) {
      case '"': {
        std::string s;
        if (auto st = string(s); !st) return st;
        out = std::move(s);
        return {};
      }
      case 't':
        if (!literal("true", 4)) return fail("invalid literal");
        out = true;
        return {};
      case 'f':
        if (!literal("false", 5)) return fail("invalid literal");
        out = false;
        return {};
      case 'n':
        if (!literal("null", 4)) return fail("invalid literal");
        out = nullptr;
        return {};
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return number(out);
        return fail("unexpected character");
    }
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

  // Four hex digits at p (p + 4 <= close), or -1.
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

  Status string(std::string& out) {
    ++p_;  // opening quote
    const unsigned char* close = closingQuote(p_);
    if (!close) return fail("unterminated string");
    out.reserve(static_cast<size_t>(close - p_));
    while (p_ < close) {
      // A run of plain ASCII is copied in one step.
      const unsigned char* run = p_;
      while (run < close && *run >= 0x20 && *run < 0x80 && *run != '\\') ++run;
      out.append(reinterpret_cast<const char*>(p_), static_cast<size_t>(run - p_));
      p_ = run;
      if (p_ == close) break;
      unsigned char c = *p_;
      if (c < 0x20) return fail("control character in string");
      if (c >= 0x80) {
        size_t n = utf8::sequenceLength(
            std::string_view(reinterpret_cast<const char*>(p_), static_cast<size_t>(close - p_)), 0);
        if (n == 0) return fail("invalid UTF-8 in string");
        out.append(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        continue;
      }
      // A backslash escape (the closing quote is never escaped, so one
      // more byte is there).
      unsigned char e = p_[1];
      p_ += 2;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (close - p_ < 4) return fail("invalid \\u escape");
          int32_t cp = hex4(p_);
          if (cp < 0) return fail("invalid \\u escape");
          p_ += 4;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate pairs with a low one right after it. Alone
            // (JavaScript writes these when it cuts a string inside an
            // emoji) it reads as U+FFFD and whatever follows is read on its
            // own.
            int32_t lo = close - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u' ? hex4(p_ + 2) : -1;
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
              p_ += 6;
              utf8::append(out, 0x10000 + ((static_cast<uint32_t>(cp) - 0xD800) << 10) + (lo - 0xDC00));
            } else {
              utf8::append(out, utf8::kReplacement);
            }
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            utf8::append(out, utf8::kReplacement);  // a low surrogate without its high half
          } else {
            utf8::append(out, static_cast<uint32_t>(cp));
          }
          break;
        }
        default:
          return fail("invalid escape");
      }
    }
    if (p_ != close) return fail("invalid string");
    p_ = close + 1;
    return {};
  }

  Status number(J& out) {
    const unsigned char* start = p_;
    bool integral = true;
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
      integral = false;
      ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return fail("invalid number");
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return fail("invalid number");
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    const char* a = reinterpret_cast<const char*>(start);
    const char* b = reinterpret_cast<const char*>(p_);
    if (integral) {
      // As doubles, integers read exactly as their integer kind converted
      // afterwards would ("-0" is 0; the encoder writes -0.0 as "0" too).
      if (*start == '-') {
        int64_t v;
        if (auto r = std::from_chars(a, b, v); r.ec == std::errc() && r.ptr == b) {
          if (opts_.numbersAsDoubles) out = static_cast<double>(v);
          else out = v;
          return {};
        }
      } else {
        // Non-negative integers are unsigned, as nlohmann's reader makes them.
        uint64_t v;
        if (auto r = std::from_chars(a, b, v); r.ec == std::errc() && r.ptr == b) {
          if (opts_.numbersAsDoubles) out = static_cast<double>(v);
          else out = v;
          return {};
        }
      }
    }
    double d = 0;
    auto r = std::from_chars(a, b, d);
    if (r.ptr != b) return fail("invalid number");
    if (r.ec == std::errc::result_out_of_range) {
      // from_chars leaves d alone here. Underflow reads as zero; a value
      // beyond the double range is refused.
      d = std::strtod(std::string(a, b).c_str(), nullptr);
      if (std::isinf(d)) return fail("number out of range");
    } else if (r.ec != std::errc()) {
      return fail("invalid number");
    }
    out = d;
    return {};
  }

  const unsigned char* p_;
  const unsigned char* end_;
  const unsigned char* begin_;
  const DecodeOptions& opts_;
  std::vector<Frame> stack_;
  bool tooDeep_ = false;
};

template <class J>
Result<J> decode(std::string_view text, const DecodeOptions& opts, DecodeFailure* why) {
  J out;
  DecodeFailure failure = DecodeFailure::None;
  try {
    if (auto st = Reader<J>(text, opts).document(out, failure); !st) {
      if (why) *why = failure;
      return st.error();
    }
  } catch (const std::exception& e) {  // out of memory
    if (why) *why = DecodeFailure::Syntax;
    return Error(std::string("json: ") + e.what(), ErrorKind::Parse);
  }
  if (why) *why = DecodeFailure::None;
  return out;
}

}  // namespace

Result<Json> parse(std::string_view text, const DecodeOptions& opts, DecodeFailure* why) {
  return decode<Json>(text, opts, why);
}

Result<OrderedJson> parseOrdered(std::string_view text, const DecodeOptions& opts, DecodeFailure* why) {
  return decode<OrderedJson>(text, opts, why);
}

Result<Json> parse(std::string_view text) { return decode<Json>(text, {}, nullptr); }

Result<OrderedJson> parseOrdered(std::string_view text) { return decode<OrderedJson>(text, {}, nullptr); }

}  // namespace vd::json
