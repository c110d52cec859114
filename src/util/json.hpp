#pragma once
// The program's one JSON encoder. nlohmann's own dump() is not used for
// output: it prints whole doubles as "100.0" and knows no HTML-safe mode.
//
// Two value types:
//   Json        objects keep their keys in ascending byte order (maps)
//   OrderedJson objects keep insertion order (records with a fixed field order)
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vd {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

namespace json {

enum class Escape {
  None,      // <, > and & written as they are
  HtmlSafe,  // <, >, & as \u003c, \u003e, \u0026; U+2028/U+2029 as \u2028/\u2029
};

// Compact JSON text. Doubles in the shortest form that reads back as the same
// double; whole numbers below 1e21 in magnitude without fraction or exponent.
// Invalid UTF-8 in strings becomes U+FFFD. Fails on NaN or infinity.
Result<std::string> tryEncode(const Json& v, Escape esc = Escape::None);
Result<std::string> tryEncode(const OrderedJson& v, Escape esc = Escape::None);

// As tryEncode, for values that cannot hold NaN or infinity (anything decoded
// from JSON text); a non-finite number is written as null.
std::string encode(const Json& v, Escape esc = Escape::None);
std::string encode(const OrderedJson& v, Escape esc = Escape::None);

// Appends the encoding of `v` (as encode) to `out`, without a copy of it.
void appendEncoded(std::string& out, const Json& v, Escape esc = Escape::None);

// Appends one number / one quoted string in the encoder's form.
void appendNumber(std::string& out, double d);
void appendString(std::string& out, std::string_view s, Escape esc = Escape::None);

// How deep containers may nest in any JSON the program reads.
inline constexpr size_t kMaxDepth = 512;

struct DecodeOptions {
  // Every number as a double, as decoded tool arguments have them.
  bool numbersAsDoubles = false;
};

enum class DecodeFailure { None, Syntax, TooDeep };

// Decodes JSON text (RFC 8259: UTF-8 checked, no comments, nothing after the
// value). This is the only JSON reader: it does not recurse, refuses nesting
// deeper than kMaxDepth, and reads an unpaired surrogate escape ("\ud83d",
// half of an emoji as JavaScript may write it) as U+FFFD. A repeated key keeps
// its last value. Numbers keep nlohmann's kinds (non-negative integers
// unsigned, negative ones signed, the rest float) unless numbersAsDoubles.
// Errors are of kind Parse; `why` tells a nesting refusal apart.
Result<Json> parse(std::string_view text, const DecodeOptions& opts = {}, DecodeFailure* why = nullptr);
Result<OrderedJson> parseOrdered(std::string_view text, const DecodeOptions& opts = {},
                                 DecodeFailure* why = nullptr);

// Decoded tool arguments treat every number as a double (in place, without
// recursion).
Json numbersToDoubles(Json v);

// Conversions between the two value types (object key order follows the
// target type's rule).
Json toSorted(const OrderedJson& v);
OrderedJson toOrdered(const Json& v);

// Short name of the JSON kind: "string", "number", "boolean", "array",
// "object", "null".
std::string_view kindName(const Json& v);

}  // namespace json
}  // namespace vd
