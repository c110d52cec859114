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

// Appends one number / one quoted string in the encoder's form.
void appendNumber(std::string& out, double d);
void appendString(std::string& out, std::string_view s, Escape esc = Escape::None);

// Decodes JSON text. Numbers keep nlohmann's kinds (integer or float).
Result<Json> parse(std::string_view text);
Result<OrderedJson> parseOrdered(std::string_view text);

// Decoded tool arguments treat every number as a double.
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
