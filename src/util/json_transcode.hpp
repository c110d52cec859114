#pragma once
// JSON text to the encoder's form without building a value: what
// encode(parse(text), esc) writes (keys in byte order, a repeated key's last
// value, numbers as the encoder writes them), read and written in two light
// passes over the text. Answers that only pass through (a plugin's data on
// its way to the client or a follower) take this path; a value the program
// reads still goes through parse().
#include <cstddef>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::json {

// Appends the encoder's form of `text` to `out`. Fails (ErrorKind::Parse)
// exactly where parse(text) fails; `out` then holds a partial text.
Status appendTranscoded(std::string& out, std::string_view text, Escape esc = Escape::None);

// The bytes of one member's value in a JSON object's text, found without
// decoding the rest. Empty `value` when the text is an object without the
// key; an error when the text is not valid JSON or not an object. With a
// repeated key, the last one counts, as parse() reads it.
struct MemberSpan {
  std::string_view value;
  bool found = false;
};
Result<MemberSpan> findMember(std::string_view objectText, std::string_view key);

// An object's text with one member's value set aside: `rest` is the text
// with null in the value's place (to be decoded as usual), `value` the
// value's bytes in `objectText` (empty when the member is absent or null).
struct MemberAside {
  std::string rest;
  std::string_view value;
};
Result<MemberAside> setMemberAside(std::string_view objectText, std::string_view key);

}  // namespace vd::json
