#pragma once
// Options of the program's one JSON reader (json::parse in util/json.hpp
// reads with the defaults).
//
// The reader accepts RFC 8259 JSON (UTF-8 checked, no comments, nothing
// after the value). It does not recurse: containers are tracked on a stack of
// its own and refused beyond kMaxDepth levels, so hostile nesting costs a
// refusal, never the stack. An unpaired surrogate escape ("\ud83d", half of
// an emoji as JavaScript may write it) reads as U+FFFD. A repeated key keeps
// its last value. Numbers keep nlohmann's kinds (non-negative integers
// unsigned, negative ones signed, the rest float) unless numbersAsDoubles.
#include <cstddef>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::json {

// How deep containers may nest in any JSON the program reads.
inline constexpr size_t kMaxDepth = 512;

struct DecodeOptions {
  // Every number as a double, as decoded tool arguments have them.
  bool numbersAsDoubles = false;
};

enum class DecodeFailure { None, Syntax, TooDeep };

// Errors are of kind Parse; `why` (when given) tells a nesting refusal apart.
Result<Json> parse(std::string_view text, const DecodeOptions& opts, DecodeFailure* why = nullptr);
Result<OrderedJson> parseOrdered(std::string_view text, const DecodeOptions& opts,
                                 DecodeFailure* why = nullptr);

// Appends the encoding of `v` (as encode) to `out`, without a copy of it;
// false when it held NaN or infinity (written as null).
bool appendEncoded(std::string& out, const Json& v, Escape esc = Escape::None);

}  // namespace vd::json
