// Two passes: the reader's own lexer (util/json_lex) checks the text and a
// recorder lays it out as a flat list of tokens (text spans, no copies); the
// writer walks that list and writes each value in the encoder's form,
// sorting each object's members by key. Strings without escapes are written from the text itself,
// so a large answer costs its tokens (24 bytes each) and its output.
#include "util/json_transcode.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <deque>
#include <vector>

#include "util/json_decode.hpp"
#include "util/json_lex.hpp"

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

// Records the tokens of values at most `recordDepth` containers deep (the
// members of the top-level object are at depth 1) as the lexer checks the
// text by the reader's rules.
class Recorder {
 public:
  explicit Recorder(size_t recordDepth) : recordDepth_(recordDepth) {}

  std::vector<Token>& tokens() { return tokens_; }

  [[gnu::always_inline]] void open(bool object, size_t offset) {
    size_t index = SIZE_MAX;
    if (recording()) {
      index = tokens_.size();
      record(object ? Kind::Object : Kind::Array, offset, offset);
    }
    open_.push_back(index);
  }

  [[gnu::always_inline]] void close(size_t end) {
    size_t index = open_.back();
    open_.pop_back();
    if (index == SIZE_MAX) return;
    Token& t = tokens_[index];
    t.end = end;
    t.next = static_cast<uint32_t>(tokens_.size());
  }

  void element() {}
  void member() {}

  // A key is recorded with its container's members, at the same depth.
  [[gnu::always_inline]] bool key(Lexer& lex) { return string(lex); }

  [[gnu::always_inline]] bool string(Lexer& lex) {
    size_t open = lex.offset() + 1;
    CheckOnly check;
    if (!lex.string(check)) return false;
    record(Kind::String, open, lex.offset() - 1, check.sawEscape);
    return true;
  }

  void literal(Literal l, size_t offset) {
    switch (l) {
      case Literal::True: record(Kind::True, offset, offset + 4); break;
      case Literal::False: record(Kind::False, offset, offset + 5); break;
      case Literal::Null: record(Kind::Null, offset, offset + 4); break;
    }
  }

  [[gnu::always_inline]] bool number(Lexer& lex, std::string_view text, NumberForm form) {
    // A number beyond the double range is refused, as the reader refuses
    // it. Short ones without an exponent are always in range.
    if (form == NumberForm::Exponent || text.size() >= 300) {
      double d = 0;
      if (!lex.toDouble(text, d)) return false;
    }
    size_t end = lex.offset();
    record(Kind::Number, end - text.size(), end);
    return true;
  }

 private:
  bool recording() const { return open_.size() <= recordDepth_; }

  void record(Kind k, size_t begin, size_t end, bool escaped = false) {
    if (recording()) tokens_.push_back(Token{begin, end, 0, k, escaped});
  }

  size_t recordDepth_;
  std::vector<size_t> open_;  // per open container, its token's index or SIZE_MAX
  std::vector<Token> tokens_;
};

// Checks `text` and records its tokens down to `recordDepth`. Flattened:
// the lexer and the recorder become one loop with the position in a
// register (measured: about a tenth fewer instructions per answer).
[[gnu::flatten]] Status scan(std::string_view text, size_t recordDepth, std::vector<Token>& tokens) {
  Recorder recorder(recordDepth);
  Lexer lex(text);
  if (auto st = lex.document(recorder); !st) return st;
  tokens = std::move(recorder.tokens());
  return {};
}

// The content of a checked string with escapes, decoded as the reader
// decodes it (a lone surrogate reads as U+FFFD).
void unescape(std::string& out, std::string_view s) {
  out.clear();
  out.reserve(s.size());
  DecodeInto into{out};
  Lexer lex(s);
  // Checked already, so this cannot fail.
  (void)lex.stringContent(into, reinterpret_cast<const unsigned char*>(s.data() + s.size()));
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
  readDouble(t, d);  // checked already: in range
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
  if (auto st = scan(text, kMaxDepth + 1, tokens); !st) return st;
  // Usually about the input's size. The reserve has room to spare (numbers
  // and escapes may grow), so that a large text is not copied to a larger
  // buffer on its way out; pages never written cost no memory.
  out.reserve(out.size() + text.size() + text.size() / 4 + 64);
  Writer(text, tokens, esc).value(out, 0, 0);
  return {};
}

Result<MemberSpan> findMember(std::string_view objectText, std::string_view key) {
  std::vector<Token> tokens;
  if (auto st = scan(objectText, 1, tokens); !st) return st.error();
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
