#pragma once
// JSON with comments, edited without disturbing what the user wrote.
//
// parse() builds a concrete syntax tree that keeps every byte of the input:
// whitespace, // and /* */ comments and trailing commas live in the "trivia"
// strings around tokens, so print() of an untouched tree gives the input back
// byte for byte. add() and remove() apply JSON Patch operations (RFC 6902
// paths, ~0 and ~1 escapes) to the tree; they change only the edited member
// and its commas, give new members the indentation of their siblings, and
// never drop a comment: comments inside a replaced or removed value are moved
// next to the member that held them.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::jsonc {

enum class Kind { Object, Array, String, Number, True, False, Null };

struct Item;

struct Node {
  Kind kind = Kind::Null;
  std::string raw;          // scalars: the token exactly as written
  std::vector<Item> items;  // objects: members; arrays: elements
  std::string close;        // trivia before the closing bracket
};

// One member of an object or one element of an array, with the trivia
// around it. A member without a following comma keeps the trivia after its
// value in the container's `close`.
struct Item {
  std::string before;      // trivia before the key (or the element)
  std::string keyRaw;      // members: the key token as written
  std::string key;         // members: the decoded key
  std::string afterKey;    // members: trivia between the key and ':'
  std::string afterColon;  // members: trivia between ':' and the value
  Node value;
  std::string afterValue;  // trivia between the value and its comma
  bool comma = false;
};

struct Document {
  std::string leading;  // trivia before the top-level value
  Node root;
  std::string trailing;  // trivia after it
};

// Parses JSON text that may hold comments and trailing commas. Errors are of
// kind Parse and name the line and column.
Result<Document> parse(std::string_view text);

// The document's text: the input itself for an unedited tree.
std::string print(const Document& doc);
std::string print(const Node& node);

// Plain JSON of a document or node (comments and trailing commas dropped).
Result<Json> toJson(const Document& doc);
Result<Json> toJson(const Node& node);

// Whether any comment occurs in the document (before, inside or after the
// top-level value) or anywhere inside the node.
bool hasComments(const Document& doc);
bool hasComments(const Node& node);
// Every comment inside the node, in text order.
std::vector<std::string> comments(const Document& doc);

// The node a JSON Pointer names, or nullptr. For duplicate keys the last
// member wins, as in plain JSON decoding.
const Node* find(const Document& doc, std::string_view pointer);

// How "add" lays out the value it writes.
enum class ValueLayout {
  LikeSiblings,  // on one line when its member shares a line (unless the value
                 // it replaces spread over lines), else indented
  Indented,      // always indented, aligned to the line its member sits on
};

// JSON Patch "add": creates a member or inserts an array element; an
// existing member's value is replaced. Errors are of kind InvalidArgument
// (bad pointer) or NotFound (missing parent).
Status add(Document& doc, std::string_view pointer, const Json& value,
           ValueLayout valueLayout = ValueLayout::LikeSiblings);
// JSON Patch "remove".
Status remove(Document& doc, std::string_view pointer);

// Splits a JSON Pointer into its unescaped reference tokens.
Result<std::vector<std::string>> splitPointer(std::string_view pointer);

// Multi-line JSON with `indentUnit` per level; every line after the first
// starts with `lineIndent`. Object members come in the value's key order.
std::string encodeIndented(const Json& value, std::string_view lineIndent = "",
                           std::string_view indentUnit = "  ");
std::string encodeIndented(const OrderedJson& value, std::string_view lineIndent = "",
                           std::string_view indentUnit = "  ");
// One-line JSON with a blank after every ':' and ','.
std::string encodeInline(const Json& value);

}  // namespace vd::jsonc
