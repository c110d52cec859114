// The program's one JSON reader, used for every input: MCP lines, plugin
// messages, /rpc bodies and answers, files and downloaded metadata.
//
// The text is read by the lexer the transcoder shares (util/json_lex), which
// never recurses and refuses nesting beyond kMaxDepth; the builder here
// keeps the containers being filled on a stack of its own. Each string is
// allocated once at its final size and long runs of plain characters are
// copied in one step, so a message of mostly string data costs about its
// own size again in memory.
#include <charconv>
#include <string>
#include <vector>

#include "util/json_decode.hpp"
#include "util/json_lex.hpp"

namespace vd::json {

namespace {

// Builds the value as the lexer reads it: scalars are stored where `slot_`
// points; an opened container is pushed and the next slot is a member or
// element inside it.
template <class J>
class Builder {
 public:
  Builder(J& root, const DecodeOptions& opts) : slot_(&root), opts_(opts) {}

  void open(bool object, size_t) {
    *slot_ = object ? J::object() : J::array();
    stack_.push_back(slot_);
  }

  void close(size_t) { stack_.pop_back(); }

  void element() {
    J* top = stack_.back();
    top->push_back(nullptr);
    slot_ = &top->back();
  }

  bool key(Lexer& lex) {
    key_.clear();
    DecodeInto into{key_};
    return lex.string(into);
  }

  void member() {
    J& value = (*stack_.back())[std::move(key_)];
    value = nullptr;  // a repeated key keeps the last value
    slot_ = &value;
  }

  bool string(Lexer& lex) {
    std::string s;
    DecodeInto into{s};
    if (!lex.string(into)) return false;
    *slot_ = std::move(s);
    return true;
  }

  void literal(Literal l, size_t) {
    switch (l) {
      case Literal::True: *slot_ = true; break;
      case Literal::False: *slot_ = false; break;
      case Literal::Null: *slot_ = nullptr; break;
    }
  }

  bool number(Lexer& lex, std::string_view text, NumberForm form) {
    const char* a = text.data();
    const char* b = a + text.size();
    if (form == NumberForm::Integer) {
      // As doubles, integers read exactly as their integer kind converted
      // afterwards would ("-0" is 0; the encoder writes -0.0 as "0" too).
      if (*a == '-') {
        int64_t v;
        if (auto r = std::from_chars(a, b, v); r.ec == std::errc() && r.ptr == b) {
          if (opts_.numbersAsDoubles) *slot_ = static_cast<double>(v);
          else *slot_ = v;
          return true;
        }
      } else {
        // Non-negative integers are unsigned, as nlohmann's reader makes them.
        uint64_t v;
        if (auto r = std::from_chars(a, b, v); r.ec == std::errc() && r.ptr == b) {
          if (opts_.numbersAsDoubles) *slot_ = static_cast<double>(v);
          else *slot_ = v;
          return true;
        }
      }
    }
    double d = 0;
    if (!lex.toDouble(text, d)) return false;
    *slot_ = d;
    return true;
  }

 private:
  J* slot_;
  const DecodeOptions& opts_;
  std::vector<J*> stack_;
  std::string key_;
};

template <class J>
Result<J> decode(std::string_view text, const DecodeOptions& opts, DecodeFailure* why) {
  J out;
  try {
    Lexer lex(text);
    Builder<J> builder(out, opts);
    if (auto st = lex.document(builder); !st) {
      if (why) *why = lex.tooDeep() ? DecodeFailure::TooDeep : DecodeFailure::Syntax;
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
