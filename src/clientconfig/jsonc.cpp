#include "clientconfig/jsonc.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "util/json_decode.hpp"
#include "util/text.hpp"

namespace vd::jsonc {
namespace {

// The program's one nesting limit (the root is depth 0): this parser keeps
// every byte and recurses, and what it reads is decoded again as plain JSON.
constexpr int kMaxDepth = static_cast<int>(json::kMaxDepth) - 1;

// ---------------------------------------------------------------- trivia

enum class SegKind { Space, LineComment, BlockComment };

// A view into the caller's trivia string, valid only while that string lives.
struct Segment {
  SegKind kind;
  std::string_view text;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Splits well-formed trivia into whitespace runs and comments.
std::vector<Segment> segments(std::string_view t) {
  std::vector<Segment> out;
  size_t i = 0;
  while (i < t.size()) {
    size_t start = i;
    if (t.compare(i, 2, "//") == 0) {
      while (i < t.size() && t[i] != '\n' && t[i] != '\r') ++i;
      out.push_back({SegKind::LineComment, t.substr(start, i - start)});
    } else if (t.compare(i, 2, "/*") == 0) {
      size_t end = t.find("*/", i + 2);
      i = end == std::string_view::npos ? t.size() : end + 2;
      out.push_back({SegKind::BlockComment, t.substr(start, i - start)});
    } else {
      while (i < t.size() && t.compare(i, 2, "//") != 0 && t.compare(i, 2, "/*") != 0) ++i;
      out.push_back({SegKind::Space, t.substr(start, i - start)});
    }
  }
  return out;
}

// Well-formed trivia holds only whitespace and comments, so any slash means a comment starts
// there; this check avoids splitting plain whitespace.
bool triviaHasComment(std::string_view t) { return t.find('/') != std::string_view::npos; }

void appendComments(std::string_view t, std::vector<std::string>& out) {
  if (!triviaHasComment(t)) return;
  for (const auto& s : segments(t))
    if (s.kind != SegKind::Space) out.emplace_back(s.text);
}

// The whitespace that starts the last line of the trivia, when the trivia
// holds a line break outside its comments.
std::optional<std::string> lineIndent(std::string_view t) {
  std::optional<std::string> indent;
  for (const auto& s : segments(t)) {
    if (s.kind != SegKind::Space) continue;
    size_t nl = s.text.find_last_of("\n\r");
    if (nl == std::string_view::npos) continue;
    std::string_view rest = s.text.substr(nl + 1);
    size_t n = 0;
    while (n < rest.size() && (rest[n] == ' ' || rest[n] == '\t')) ++n;
    indent = std::string(rest.substr(0, n));
  }
  return indent;
}

// Splits trivia at its last line break outside comments: (head, tail) with
// the break starting the tail. No break: (all, "").
std::pair<std::string, std::string> splitAtLastBreak(std::string_view t) {
  // offset tracks where each segment starts in t, so cut is a position in the whole string.
  // Example: "  // c\n  " gives head "  // c" and tail "\n  ".
  size_t cut = std::string_view::npos;
  size_t offset = 0;
  for (const auto& s : segments(t)) {
    if (s.kind == SegKind::Space) {
      size_t nl = s.text.find_last_of('\n');
      if (nl != std::string_view::npos) {
        // Keep a "\r\n" pair together.
        size_t at = offset + nl;
        if (nl > 0 && s.text[nl - 1] == '\r') --at;
        cut = at;
      }
    }
    offset += s.text.size();
  }
  if (cut == std::string_view::npos) return {std::string(t), ""};
  return {std::string(t.substr(0, cut)), std::string(t.substr(cut))};
}

bool endsInLineComment(std::string_view t) {
  if (!triviaHasComment(t)) return false;
  auto segs = segments(t);
  return !segs.empty() && segs.back().kind == SegKind::LineComment;
}

// a followed by b, with a line break between them when a ends in a line
// comment that would otherwise swallow b.
std::string joinTrivia(std::string_view a, std::string_view b) {
  std::string out(a);
  // Example: joining "// x" with " " gives "// x\n " so the following token does not become part
  // of the comment.
  if (endsInLineComment(a) && (b.empty() || (b[0] != '\n' && b[0] != '\r'))) out += '\n';
  out += b;
  return out;
}

// Trivia without the whitespace after its last comment.
std::string trimTrailingSpace(std::string_view t) {
  auto segs = segments(t);
  size_t len = t.size();
  // Only a final whitespace segment is cut, so text ending in a comment is returned whole.
  if (!segs.empty() && segs.back().kind == SegKind::Space) len -= segs.back().text.size();
  return std::string(t.substr(0, len));
}

// The line break style of a document: "\r\n" when its first break is one.
std::string newlineOf(std::string_view text) {
  size_t nl = text.find('\n');
  // Only the first LF is examined; a document without any LF uses LF.
  if (nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r') return "\r\n";
  return "\n";
}

// ---------------------------------------------------------------- parser

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Result<Document> document() {
    Document doc;
    // The skipped bytes end up in doc.leading, because leading is cut from offset 0, so printing
    // restores them.
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;  // a byte-order mark
    auto lead = trivia();
    if (!lead) return lead.error();
    doc.leading = std::string(s_.substr(0, pos_));
    // An empty or comment-only document is a parse error.
    if (pos_ >= s_.size()) return fail("unexpected end of input");
    auto root = value(0);
    if (!root) return root.error();
    doc.root = std::move(*root);
    auto trail = trivia();
    if (!trail) return trail.error();
    doc.trailing = std::move(*trail);
    if (pos_ < s_.size()) return fail("unexpected character after the top-level value");
    return doc;
  }

 private:
  Error fail(std::string_view what) const {
    // Line and column count bytes from the very start of the input; only LF starts a new line, so
    // a lone CR adds a column.
    size_t line = 1, col = 1;
    for (size_t i = 0; i < pos_ && i < s_.size(); ++i) {
      if (s_[i] == '\n') {
        ++line;
        col = 1;
      } else {
        ++col;
      }
    }
    return Error(fmt::format("line {}, column {}: {}", line, col, what), ErrorKind::Parse);
  }

  // Unlike segments, this rejects a block comment without its end, so every trivia string stored
  // in the tree is well-formed for the helpers above.
  Result<std::string> trivia() {
    size_t start = pos_;
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (isSpace(c)) {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/') {
        while (pos_ < s_.size() && s_[pos_] != '\n' && s_[pos_] != '\r') ++pos_;
      } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '*') {
        size_t end = s_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) return fail("unterminated block comment");
        pos_ = end + 2;
      } else {
        break;
      }
    }
    return std::string(s_.substr(start, pos_ - start));
  }

  Result<Node> value(int depth) {
    // Checked on entry: the root is depth 0, and a value nested deeper than kMaxDepth fails before
    // recursing further.
    if (depth > kMaxDepth) return fail("nesting too deep");
    if (pos_ >= s_.size()) return fail("unexpected end of input");
    char c = s_[pos_];
    if (c == '{') return container(depth, true);
    if (c == '[') return container(depth, false);
    if (c == '"') {
      auto raw = stringToken();
      if (!raw) return raw.error();
      Node n;
      n.kind = Kind::String;
      n.raw = std::move(*raw);
      return n;
    }
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    // A literal must not run into a letter, digit or underscore: "nullx" breaks out of the loop
    // and fails as an unexpected character.
    for (auto [word, kind] : {std::pair{std::string_view("true"), Kind::True},
                              std::pair{std::string_view("false"), Kind::False},
                              std::pair{std::string_view("null"), Kind::Null}}) {
      if (s_.substr(pos_, word.size()) == word) {
        size_t after = pos_ + word.size();
        if (after < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[after])) || s_[after] == '_'))
          break;
        pos_ = after;
        Node n;
        n.kind = kind;
        n.raw = std::string(word);
        return n;
      }
    }
    return fail(fmt::format("unexpected character {}", text::quote(std::string_view(&c, 1))));
  }

  // Returns the token with its quotes and escapes exactly as written; escapes are only checked,
  // not decoded, so printing reproduces the source.
  Result<std::string> stringToken() {
    size_t start = pos_++;
    while (pos_ < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return std::string(s_.substr(start, pos_ - start));
      }
      // Raw bytes below 0x20, such as a tab or a line break inside the quotes, are rejected.
      if (c < 0x20) return fail("control character in string");
      if (c == '\\') {
        // A backslash as the last byte leaves the loop and is reported as an unterminated string.
        if (pos_ + 1 >= s_.size()) break;
        char e = s_[pos_ + 1];
        if (e == 'u') {
          for (size_t k = 2; k < 6; ++k) {
            if (pos_ + k >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[pos_ + k])))
              return fail("invalid \\u escape in string");
          }
          pos_ += 6;
          continue;
        }
        if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos)
          return fail("invalid escape in string");
        pos_ += 2;
        continue;
      }
      ++pos_;
    }
    return fail("unterminated string");
  }

  // A minus, then a single 0 or a digit run, then an optional fraction and exponent. Example:
  // "012" reads 0 and then fails the trailing check on '1'; "1.e5" fails because the fraction has
  // no digits.
  Result<Node> number() {
    size_t start = pos_;
    auto digits = [&] {
      size_t n = 0;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_, ++n;
      return n;
    };
    if (s_[pos_] == '-') ++pos_;
    if (pos_ < s_.size() && s_[pos_] == '0') {
      ++pos_;
    } else if (digits() == 0) {
      return fail("invalid number");
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (digits() == 0) return fail("invalid number");
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (digits() == 0) return fail("invalid number");
    }
    // A number may not run straight into a letter, a digit or a dot.
    if (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.'))
      return fail("invalid number");
    Node n;
    n.kind = Kind::Number;
    n.raw = std::string(s_.substr(start, pos_ - start));
    return n;
  }

  // pending holds the trivia after an opening bracket or a comma until it is known whether it goes
  // before the next item or before the closer. A trailing comma is accepted: a closer right after
  // a comma ends the container, and the last item keeps its comma flag for printing.
  Result<Node> container(int depth, bool object) {
    const char closer = object ? '}' : ']';
    Node n;
    n.kind = object ? Kind::Object : Kind::Array;
    ++pos_;
    auto t = trivia();
    if (!t) return t.error();
    std::string pending = std::move(*t);
    while (true) {
      if (pos_ >= s_.size()) return fail("unexpected end of input");
      if (s_[pos_] == closer) {
        n.close = std::move(pending);
        ++pos_;
        return n;
      }
      Item item;
      item.before = std::move(pending);
      if (object) {
        if (s_[pos_] != '"') return fail("expected a member name in double quotes");
        auto key = stringToken();
        if (!key) return key.error();
        // The key is decoded with the strict parser so lookups compare the decoded text, while
        // keyRaw keeps the original escapes for printing.
        auto decoded = json::parse(*key);
        if (!decoded || !decoded->is_string()) return fail("invalid member name");
        item.keyRaw = std::move(*key);
        item.key = decoded->get<std::string>();
        auto ak = trivia();
        if (!ak) return ak.error();
        item.afterKey = std::move(*ak);
        if (pos_ >= s_.size() || s_[pos_] != ':') return fail("expected ':' after a member name");
        ++pos_;
        auto ac = trivia();
        if (!ac) return ac.error();
        item.afterColon = std::move(*ac);
      }
      auto v = value(depth + 1);
      if (!v) return v.error();
      item.value = std::move(*v);
      auto av = trivia();
      if (!av) return av.error();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        item.afterValue = std::move(*av);
        item.comma = true;
        ++pos_;
        auto next = trivia();
        if (!next) return next.error();
        pending = std::move(*next);
        n.items.push_back(std::move(item));
        continue;
      }
      if (pos_ >= s_.size() || s_[pos_] != closer)
        return fail(object ? "expected ',' or '}'" : "expected ',' or ']'");
      n.items.push_back(std::move(item));
      // With no comma, the trivia after the last value becomes the container's close, so that
      // item's afterValue stays empty.
      n.close = std::move(*av);
      ++pos_;
      return n;
    }
  }

  // Every token and trivia string is copied out of this view, so the Document does not depend on
  // the input buffer after parsing.
  std::string_view s_;
  size_t pos_ = 0;
};

// ---------------------------------------------------------------- printing

void printNode(const Node& n, std::string& out) {
  // Concatenates the stored pieces in source order, so printing a parsed document gives back its
  // text byte for byte.
  switch (n.kind) {
    case Kind::Object:
    case Kind::Array: {
      const bool object = n.kind == Kind::Object;
      out += object ? '{' : '[';
      for (const auto& it : n.items) {
        out += it.before;
        if (object) {
          out += it.keyRaw;
          out += it.afterKey;
          out += ':';
          out += it.afterColon;
        }
        printNode(it.value, out);
        out += it.afterValue;
        if (it.comma) out += ',';
      }
      out += n.close;
      out += object ? '}' : ']';
      return;
    }
    default:
      out += n.raw;
  }
}

// Drops all trivia and any trailing comma, giving strict JSON for json::parse; scalars are emitted
// as their raw source tokens.
void plainNode(const Node& n, std::string& out) {
  switch (n.kind) {
    case Kind::Object:
    case Kind::Array: {
      const bool object = n.kind == Kind::Object;
      out += object ? '{' : '[';
      bool first = true;
      for (const auto& it : n.items) {
        if (!first) out += ',';
        first = false;
        if (object) {
          out += it.keyRaw;
          out += ':';
        }
        plainNode(it.value, out);
      }
      out += object ? '}' : ']';
      return;
    }
    default:
      out += n.raw;
  }
}

bool nodeHasComments(const Node& n) {
  // Scalars have no items and an empty close, so the recursion ends at them.
  if (triviaHasComment(n.close)) return true;
  for (const auto& it : n.items) {
    if (triviaHasComment(it.before) || triviaHasComment(it.afterKey) ||
        triviaHasComment(it.afterColon) || triviaHasComment(it.afterValue) ||
        nodeHasComments(it.value))
      return true;
  }
  return false;
}

void collectComments(const Node& n, std::vector<std::string>& out) {
  // Comments are gathered in the order they appear in the text, those before the closer last.
  for (const auto& it : n.items) {
    appendComments(it.before, out);
    appendComments(it.afterKey, out);
    appendComments(it.afterColon, out);
    collectComments(it.value, out);
    appendComments(it.afterValue, out);
  }
  appendComments(n.close, out);
}

// ---------------------------------------------------------------- encoding

template <class J>
void appendScalar(std::string& out, const J& v) {
  // Integers go through to_string so they print without a decimal point; floats and strings use
  // the json helpers, and any other type prints as null.
  switch (v.type()) {
    case nlohmann::detail::value_t::null:
      out += "null";
      return;
    case nlohmann::detail::value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      return;
    case nlohmann::detail::value_t::number_integer:
      out += std::to_string(v.template get<std::int64_t>());
      return;
    case nlohmann::detail::value_t::number_unsigned:
      out += std::to_string(v.template get<std::uint64_t>());
      return;
    case nlohmann::detail::value_t::number_float:
      json::appendNumber(out, v.template get<double>());
      return;
    case nlohmann::detail::value_t::string:
      json::appendString(out, v.template get_ref<const std::string&>());
      return;
    default:
      out += "null";
  }
}

template <class J>
void appendIndented(std::string& out, const J& v, std::string_view lineIndent, std::string_view unit,
                    int level) {
  // Each new line starts with lineIndent plus one unit per level, so the fragment fits a line
  // already indented by lineIndent. Example: {"a": [1]} with lineIndent and unit both two spaces
  // gives '{', then "a": [ at four spaces, 1 at six spaces, ] at four spaces, and } at two spaces.
  auto newline = [&](int lvl) {
    out += '\n';
    out += lineIndent;
    for (int i = 0; i < lvl; ++i) out += unit;
  };
  if (v.is_object()) {
    // Empty containers stay on one line as {} or [].
    if (v.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += ',';
      first = false;
      newline(level + 1);
      json::appendString(out, it.key());
      out += ": ";
      appendIndented(out, it.value(), lineIndent, unit, level + 1);
    }
    newline(level);
    out += '}';
    return;
  }
  if (v.is_array()) {
    if (v.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ',';
      first = false;
      newline(level + 1);
      appendIndented(out, e, lineIndent, unit, level + 1);
    }
    newline(level);
    out += ']';
    return;
  }
  appendScalar(out, v);
}

// A one-line form with ", " and ": " separators, used where a value shares its line with other
// members.
void appendInline(std::string& out, const Json& v) {
  if (v.is_object()) {
    out += '{';
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += ", ";
      first = false;
      json::appendString(out, it.key());
      out += ": ";
      appendInline(out, it.value());
    }
    out += '}';
    return;
  }
  if (v.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ", ";
      first = false;
      appendInline(out, e);
    }
    out += ']';
    return;
  }
  appendScalar(out, v);
}

// ---------------------------------------------------------------- editing

struct Layout {
  std::string unit = "  ";  // one level of indentation in this document
  std::string nl = "\n";    // its line break
};

// Where a pointer leads: the container that holds the last token, and the
// line indentation of that container.
struct Target {
  // Points into the Document, so it stays valid only until that container's items change.
  Node* parent = nullptr;
  std::string parentIndent;
  std::string token;
};

Node parseFragment(const std::string& text) {
  auto doc = Parser(text).document();
  // The fragment comes from our own encoder; it always parses.
  return doc ? std::move(doc->root) : Node{};
}

// Only plain decimal indexes pass: no sign, no leading zero, at most nine digits so the
// accumulation cannot overflow. "-" means one past the end and is valid only with allowEnd.
// Example: with three items, "3" is allowed for insertion but out of range for lookup, and "01" is
// invalid.
Result<size_t> arrayIndex(const Node& arr, const std::string& token, bool allowEnd) {
  if (token == "-") {
    if (allowEnd) return arr.items.size();
    return Error("array index \"-\" names no element", ErrorKind::NotFound);
  }
  if (token.empty() || (token.size() > 1 && token[0] == '0') || token.size() > 9)
    return Error(fmt::format("invalid array index {}", text::quote(token)), ErrorKind::InvalidArgument);
  size_t idx = 0;
  for (char c : token) {
    if (c < '0' || c > '9')
      return Error(fmt::format("invalid array index {}", text::quote(token)), ErrorKind::InvalidArgument);
    idx = idx * 10 + static_cast<size_t>(c - '0');
  }
  size_t limit = allowEnd ? arr.items.size() : arr.items.size() - (arr.items.empty() ? 0 : 1);
  // Without this, an empty array's limit would be 0 and index 0 would pass a lookup.
  if (arr.items.empty() && !allowEnd) return Error("array index out of range", ErrorKind::NotFound);
  if (idx > limit) return Error("array index out of range", ErrorKind::NotFound);
  return idx;
}

// Index of the member named `key` (the last one for duplicate keys).
std::optional<size_t> memberIndex(const Node& obj, const std::string& key) {
  std::optional<size_t> found;
  for (size_t i = 0; i < obj.items.size(); ++i)
    if (obj.items[i].key == key) found = i;
  return found;
}

// An item that starts its own line keeps its indentation; one on a shared line takes the
// container's.
std::string itemIndent(const Item& it, const std::string& parentIndent) {
  return lineIndent(it.before).value_or(parentIndent);
}

// The indentation of the line on which item `idx` of `c` (or, with idx equal
// to the item count, a member appended to `c`) sits: that of the nearest item
// at or before it that starts a line, else the container's own line.
std::string sharedLineIndent(const Node& c, size_t idx, const std::string& parentIndent) {
  // Starts at idx, or at the last item when idx equals the item count, and walks back; the i-- > 0
  // form stops after index 0 without wrapping around.
  for (size_t i = std::min(idx + 1, c.items.size()); i-- > 0;)
    if (auto own = lineIndent(c.items[i].before)) return *own;
  return parentIndent;
}

// Walks every token but the last, so the final token may name a member or index that does not
// exist yet, as add needs; the indentation follows each item entered on the way down.
Result<Target> locate(Document& doc, const std::vector<std::string>& tokens) {
  Node* cur = &doc.root;
  // The root's indentation is that of the line it starts on.
  std::string indent = lineIndent(doc.leading).value_or("");
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    const auto& tok = tokens[i];
    Item* next = nullptr;
    if (cur->kind == Kind::Object) {
      auto idx = memberIndex(*cur, tok);
      if (!idx) return Error(fmt::format("member {} not found", text::quote(tok)), ErrorKind::NotFound);
      next = &cur->items[*idx];
    } else if (cur->kind == Kind::Array) {
      auto idx = arrayIndex(*cur, tok, false);
      if (!idx) return idx.error();
      next = &cur->items[*idx];
    } else {
      return Error(fmt::format("path element {} is inside a scalar", text::quote(tok)), ErrorKind::NotFound);
    }
    indent = itemIndent(*next, indent);
    cur = &next->value;
  }
  // Callers pass at least one token; add and remove handle the empty pointer before calling.
  return Target{cur, indent, tokens.back()};
}

// Every comment of the item except those in its leading trivia.
std::vector<std::string> innerComments(const Item& it) {
  // Used by removeItem, which handles the item's leading trivia itself.
  std::vector<std::string> out;
  appendComments(it.afterKey, out);
  appendComments(it.afterColon, out);
  collectComments(it.value, out);
  appendComments(it.afterValue, out);
  return out;
}

// Comments placed one per line at `indent`, or separated by blanks when the
// item sits on a shared line.
std::string commentLines(const std::vector<std::string>& cs, const std::optional<std::string>& indent) {
  std::string out;
  for (const auto& c : cs) {
    out = joinTrivia(out, indent ? "\n" + *indent : std::string(" "));
    out += c;
  }
  return out;
}

// A new value for an item, laid out at the item's indentation.
Node layoutValue(const Json& value, const std::optional<std::string>& indent, const Layout& layout) {
  // No indent means the item shares a line, so the value is written inline.
  if (!indent) return parseFragment(encodeInline(value));
  std::string text = encodeIndented(value, *indent);
  // The encoder emits LF breaks, so in a CRLF document each LF is replaced with the document's
  // break before the fragment is parsed.
  if (layout.nl != "\n") {
    std::string crlf;
    for (char c : text) {
      if (c == '\n') crlf += layout.nl;
      else crlf += c;
    }
    text = std::move(crlf);
  }
  return parseFragment(text);
}

// A member that shares a line gets its new value indented (aligned to
// `sharedIndent`, the indentation of that line) when asked to or when its old
// value spread over several lines; otherwise the value stays inline.
void replaceValue(Item& it, const Json& value, const Layout& layout, const std::string& sharedIndent,
                  ValueLayout valueLayout) {
  // Measured first, because the old value is about to be replaced.
  bool wasMultiLine = print(it.value).find('\n') != std::string::npos;
  std::vector<std::string> displaced;
  collectComments(it.value, displaced);
  auto indent = lineIndent(it.before);
  if (!displaced.empty()) {
    // Keep the old value's comments: they move above the member.
    std::string head = trimTrailingSpace(it.before);
    std::string moved = commentLines(displaced, indent);
    std::string tail = indent ? layout.nl + *indent : std::string(" ");
    it.before = joinTrivia(head + moved, tail);
  }
  // The space after the colon becomes one blank unless a comment sits there; array items have no
  // key and no colon.
  if (!triviaHasComment(it.afterColon) && !it.keyRaw.empty()) it.afterColon = " ";
  auto own = lineIndent(it.before);
  // A member with its own line keeps that indentation for its value; a member on a shared line
  // gets one only when the old value was multi-line or indentation is requested.
  if (!own && (wasMultiLine || valueLayout == ValueLayout::Indented)) own = sharedIndent;
  it.value = layoutValue(value, own, layout);
}

// Appends an item to a container, matching the layout of its siblings.
void appendItem(Node& c, Item item, const Json& value, const std::string& parentIndent, const Layout& layout,
                ValueLayout valueLayout = ValueLayout::LikeSiblings) {
  std::optional<std::string> indent;
  // The closer's trivia is split at its last break: the head, such as comments after the last
  // item, stays in front of the new item, and the tail keeps the closer on its own line. Example:
  // close "\n  // end\n" gives head "\n  // end" and tail "\n".
  auto [head, tail] = splitAtLastBreak(c.close);
  if (!c.items.empty()) {
    Item& last = c.items.back();
    indent = lineIndent(last.before);
    item.comma = last.comma;  // keep the file's trailing-comma habit
    // The former last item now needs a comma before the new one.
    last.comma = true;
    if (indent) {
      item.before = joinTrivia(head, layout.nl + *indent);
    } else {
      item.before = joinTrivia(head, " ");
    }
    c.close = tail;
  } else {
    // An empty container gets its first item one unit deeper than its own line, and the closer
    // back on the container's line unless the closer's trivia already has a break.
    indent = parentIndent + layout.unit;
    item.before = joinTrivia(head, layout.nl + *indent);
    c.close = tail.empty() ? layout.nl + parentIndent : tail;
  }
  // Only members have a colon to space.
  if (!item.keyRaw.empty()) item.afterColon = " ";
  // The value follows the line the member actually starts on, which comments
  // moved in front of it may have changed.
  if (auto own = lineIndent(item.before)) indent = own;
  else if (valueLayout == ValueLayout::Indented) indent = sharedLineIndent(c, c.items.size(), parentIndent);
  item.value = layoutValue(value, indent, layout);
  c.items.push_back(std::move(item));
}

void insertItem(Node& arr, size_t idx, const Json& value, const std::string& parentIndent, const Layout& layout,
                ValueLayout valueLayout) {
  // Indexes at or past the end append, which covers the "-" index and the item count from
  // arrayIndex.
  if (idx >= arr.items.size()) {
    appendItem(arr, Item{}, value, parentIndent, layout, valueLayout);
    return;
  }
  Item item;
  auto indent = lineIndent(arr.items[idx].before);
  // The new item takes over the line of the item it displaces, which keeps its own leading trivia
  // and follows after it; on a shared line the new item gets a space unless it becomes first.
  item.before = indent ? layout.nl + *indent : (idx == 0 ? std::string() : std::string(" "));
  // An item always follows the new one, so it needs a comma.
  item.comma = true;
  std::optional<std::string> valueIndent = indent;
  if (!indent && valueLayout == ValueLayout::Indented) valueIndent = sharedLineIndent(arr, idx, parentIndent);
  item.value = layoutValue(value, valueIndent, layout);
  if (idx == 0 && !indent) {
    // The old first element now follows a comma.
    if (arr.items[0].before.empty()) arr.items[0].before = " ";
  }
  arr.items.insert(arr.items.begin() + static_cast<std::ptrdiff_t>(idx), std::move(item));
}

// Comments of the removed item are kept: its leading comments and those inside it are carried to
// the next item, or before the closer when it was last.
void removeItem(Node& c, size_t idx) {
  Item gone = std::move(c.items[idx]);
  c.items.erase(c.items.begin() + static_cast<std::ptrdiff_t>(idx));
  auto indent = lineIndent(gone.before);
  std::string carried;
  if (triviaHasComment(gone.before)) carried = trimTrailingSpace(gone.before);
  carried += commentLines(innerComments(gone), indent);

  if (idx < c.items.size()) {
    Item& next = c.items[idx];
    if (!carried.empty()) {
      next.before = joinTrivia(carried, next.before);
    } else if (idx == 0) {
      next.before = gone.before;  // whitespace only: the first item's spacing
    }
    return;
  }
  if (!c.items.empty()) {
    Item& prev = c.items.back();
    // When the removed last item had no trailing comma, the new last item drops its comma too, so
    // a file without trailing commas still has none.
    if (!gone.comma) prev.comma = false;
  }
  if (!carried.empty()) c.close = joinTrivia(carried, c.close);
}

// The indent unit is the extra indentation of the first root item that starts a line deeper than
// the root's own line; if none does, the two-space default stays. Example: a root at column 0 with
// members at four spaces gives a four-space unit.
Layout layoutOf(const Document& doc) {
  Layout l;
  // The whole document is printed just to find its first line break.
  l.nl = newlineOf(print(doc));
  if (doc.root.kind == Kind::Object || doc.root.kind == Kind::Array) {
    std::string base = lineIndent(doc.leading).value_or("");
    for (const auto& it : doc.root.items) {
      auto ind = lineIndent(it.before);
      if (ind && ind->size() > base.size() && ind->compare(0, base.size(), base) == 0) {
        l.unit = ind->substr(base.size());
        break;
      }
    }
  }
  return l;
}

}  // namespace

// ---------------------------------------------------------------- public

Result<Document> parse(std::string_view text) { return Parser(text).document(); }

std::string print(const Node& node) {
  std::string out;
  printNode(node, out);
  return out;
}

std::string print(const Document& doc) {
  std::string out = doc.leading;
  printNode(doc.root, out);
  out += doc.trailing;
  return out;
}

// Goes through plainNode text and the strict parser, which decodes escapes and converts numbers;
// its errors are reported as Parse.
Result<Json> toJson(const Node& node) {
  std::string text;
  plainNode(node, text);
  auto v = json::parse(text);
  if (!v) return Error(v.error().message(), ErrorKind::Parse);
  return std::move(*v);
}

Result<Json> toJson(const Document& doc) { return toJson(doc.root); }

bool hasComments(const Node& node) { return nodeHasComments(node); }

bool hasComments(const Document& doc) {
  return triviaHasComment(doc.leading) || triviaHasComment(doc.trailing) || nodeHasComments(doc.root);
}

std::vector<std::string> comments(const Document& doc) {
  std::vector<std::string> out;
  appendComments(doc.leading, out);
  collectComments(doc.root, out);
  appendComments(doc.trailing, out);
  return out;
}

// An empty pointer is the whole document, and ~0 and ~1 unescape to ~ and /. Example: "/a~1b/0"
// gives tokens "a/b" and "0"; "/" gives one empty token, which names the member with an empty key.
Result<std::vector<std::string>> splitPointer(std::string_view pointer) {
  std::vector<std::string> tokens;
  if (pointer.empty()) return tokens;
  if (pointer[0] != '/')
    return Error(fmt::format("JSON pointer {} must start with '/'", text::quote(pointer)), ErrorKind::InvalidArgument);
  std::string cur;
  for (size_t i = 1; i <= pointer.size(); ++i) {
    if (i == pointer.size() || pointer[i] == '/') {
      tokens.push_back(std::move(cur));
      cur.clear();
      continue;
    }
    if (pointer[i] == '~') {
      char e = i + 1 < pointer.size() ? pointer[i + 1] : '\0';
      if (e != '0' && e != '1')
        return Error(fmt::format("JSON pointer {} has an invalid ~ escape", text::quote(pointer)),
                     ErrorKind::InvalidArgument);
      cur += e == '0' ? '~' : '/';
      ++i;
      continue;
    }
    cur += pointer[i];
  }
  return tokens;
}

// A malformed pointer and a missing step both give null, so callers cannot tell them apart.
const Node* find(const Document& doc, std::string_view pointer) {
  auto tokens = splitPointer(pointer);
  if (!tokens) return nullptr;
  const Node* cur = &doc.root;
  for (const auto& tok : *tokens) {
    if (cur->kind == Kind::Object) {
      auto idx = memberIndex(*cur, tok);
      if (!idx) return nullptr;
      cur = &cur->items[*idx].value;
    } else if (cur->kind == Kind::Array) {
      auto idx = arrayIndex(*cur, tok, false);
      if (!idx) return nullptr;
      cur = &cur->items[*idx].value;
    } else {
      return nullptr;
    }
  }
  return cur;
}

// Replaces an existing member, appends a new member, or inserts into an array at the index,
// shifting later elements back.
Status add(Document& doc, std::string_view pointer, const Json& value, ValueLayout valueLayout) {
  auto tokens = splitPointer(pointer);
  if (!tokens) return tokens.error();
  // An empty pointer replaces the whole root; comments inside the old root move into the leading
  // trivia, one per line, followed by a break before the new root.
  if (tokens->empty()) {
    std::vector<std::string> displaced;
    collectComments(doc.root, displaced);
    doc.root = parseFragment(encodeIndented(value, lineIndent(doc.leading).value_or("")));
    if (!displaced.empty()) doc.leading = joinTrivia(doc.leading + commentLines(displaced, std::string()), "\n");
    return okStatus();
  }
  Layout layout = layoutOf(doc);
  auto target = locate(doc, *tokens);
  if (!target) return target.error();
  Node& parent = *target->parent;
  if (parent.kind == Kind::Object) {
    if (auto idx = memberIndex(parent, target->token)) {
      // sharedLineIndent gives the indentation of the line the member sits on, used when an
      // indented value must be laid out for a member that shares its line.
      replaceValue(parent.items[*idx], value, layout, sharedLineIndent(parent, *idx, target->parentIndent),
                   valueLayout);
      return okStatus();
    }
    Item item;
    std::string keyRaw;
    json::appendString(keyRaw, target->token);
    item.keyRaw = std::move(keyRaw);
    item.key = target->token;
    appendItem(parent, std::move(item), value, target->parentIndent, layout, valueLayout);
    return okStatus();
  }
  if (parent.kind == Kind::Array) {
    // allowEnd lets "-" or the item count append at the end.
    auto idx = arrayIndex(parent, target->token, true);
    if (!idx) return idx.error();
    insertItem(parent, *idx, value, target->parentIndent, layout, valueLayout);
    return okStatus();
  }
  return Error(fmt::format("cannot add {}: its parent is not a container", text::quote(pointer)), ErrorKind::NotFound);
}

// Unlike add, the last token must name an existing member or element.
Status remove(Document& doc, std::string_view pointer) {
  auto tokens = splitPointer(pointer);
  if (!tokens) return tokens.error();
  if (tokens->empty()) return Error("cannot remove the whole document", ErrorKind::InvalidArgument);
  auto target = locate(doc, *tokens);
  if (!target) return target.error();
  Node& parent = *target->parent;
  if (parent.kind == Kind::Object) {
    auto idx = memberIndex(parent, target->token);
    if (!idx) return Error(fmt::format("member {} not found", text::quote(target->token)), ErrorKind::NotFound);
    removeItem(parent, *idx);
    return okStatus();
  }
  if (parent.kind == Kind::Array) {
    auto idx = arrayIndex(parent, target->token, false);
    if (!idx) return idx.error();
    removeItem(parent, *idx);
    return okStatus();
  }
  return Error(fmt::format("cannot remove {}: its parent is not a container", text::quote(pointer)),
               ErrorKind::NotFound);
}

// The first line carries no indentation, because callers place the fragment after text already on
// that line.
std::string encodeIndented(const Json& value, std::string_view lineIndent, std::string_view indentUnit) {
  std::string out;
  appendIndented(out, value, lineIndent, indentUnit, 0);
  return out;
}

std::string encodeIndented(const OrderedJson& value, std::string_view lineIndent, std::string_view indentUnit) {
  std::string out;
  appendIndented(out, value, lineIndent, indentUnit, 0);
  return out;
}

std::string encodeInline(const Json& value) {
  std::string out;
  appendInline(out, value);
  return out;
}

}  // namespace vd::jsonc
