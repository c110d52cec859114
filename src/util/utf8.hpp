#pragma once
// UTF-8 as every part of the program reads it: well-formed sequences only
// (no overlong forms, no surrogates, nothing past U+10FFFF), and an ill-formed
// byte stands for itself alone, as U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>

namespace vd::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// The length (1–4) of the well-formed sequence that starts at s[i], or 0 when
// the bytes there are ill-formed or cut short. With `cp`, also its code point.
size_t sequenceLength(std::string_view s, size_t i, char32_t* cp = nullptr);

// The code point at s[i], moving i past it; an ill-formed byte yields
// U+FFFD and moves i by one.
char32_t next(std::string_view s, size_t& i);

// s without the bytes that are not part of a well-formed sequence.
std::string dropInvalid(std::string_view s);

// Appends the encoding of cp (a scalar value; a surrogate is not checked).
void append(std::string& out, char32_t cp);

}  // namespace vd::utf8
