/*
 * Encodes bytes as padded standard Base64 and decodes it strictly, using a table that maps each
 * byte to its six-bit value or -1. The encoder packs three bytes into 24 bits and writes four
 * symbols, padding a last group of one or two bytes. The decoder collects four symbols per
 * quantum, allows padding only at the end, skips CR and LF, and reports the first bad offset as a
 * Parse error.
 */
#include "preview/base64.hpp"

#include <array>

namespace vd::preview {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each byte in the alphabet; -1 for bytes outside it.
constexpr std::array<int, 256> decodeTable() {
  std::array<int, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}
constexpr auto kDecode = decodeTable();

Error illegalAt(size_t offset) {
  return Error("illegal base64 data at input byte " + std::to_string(offset), ErrorKind::Parse);
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t n = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
    if (rest == 2) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    // One leftover byte has only 8 bits, so two symbols carry it and two '=' follow; for example
    // "M" encodes as "TQ==".
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  int quad[4];
  size_t have = 0;   // symbols collected in the current quantum
  size_t padding = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') continue;
    if (padding > 0) {  // only more padding may follow the first '='
      if (c != '=' || have + padding >= 4) return illegalAt(i);
      ++padding;
      continue;
    }
    if (c == '=') {
      // At least two symbols must come before '=', because one symbol carries only six bits, less
      // than a byte.
      if (have < 2) return illegalAt(i);
      padding = 1;
      continue;
    }
    int v = kDecode[static_cast<unsigned char>(c)];
    if (v < 0) return illegalAt(i);
    quad[have++] = v;
    if (have == 4) {
      out += char((quad[0] << 2) | (quad[1] >> 4));
      out += char(((quad[1] & 15) << 4) | (quad[2] >> 2));
      out += char(((quad[2] & 3) << 6) | quad[3]);
      have = 0;
    }
  }
  if (have == 0 && padding == 0) return out;
  // A partial quantum must be padded up to four symbols: "TQ" alone fails, "TQ==" yields one byte,
  // and three symbols plus '=' yield two bytes.
  if (have + padding != 4) return illegalAt(text.size());
  out += char((quad[0] << 2) | (quad[1] >> 4));
  if (have == 3) out += char(((quad[1] & 15) << 4) | (quad[2] >> 2));
  return out;
}

}  // namespace vd::preview
