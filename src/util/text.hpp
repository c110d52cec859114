#pragma once
// Small text helpers for messages in the system's conventions: %q quoting and
// the default rendering (%v) of lists and maps in log lines.
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace vd::text {

// A double-quoted string with escapes, as Go's strconv.Quote (%q) writes
// it: "a\"b", "tab\there". Printable characters (unicode::isPrint) stay as
// they are; \a \b \f \n \r \t \v stand for their controls; other
// characters below U+0020 and DEL become \xNN, the rest \uNNNN or
// \UNNNNNNNN; a byte that is not part of well-formed UTF-8 becomes \xNN.
std::string quote(std::string_view s);

// [a b c]
std::string list(const std::vector<std::string>& items);

// map[k1:v1 k2:v2] with keys in byte order; nested values rendered compactly.
std::string mapValue(const Json& object);

// The default rendering of any JSON value in a message (%v).
std::string value(const Json& v);

// `s` cut to at most `max` bytes on a UTF-8 character boundary, followed by
// " … (N more bytes)" when anything was cut; for outside text in messages.
std::string clip(std::string_view s, size_t max);

bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
// Unicode lower-casing and trimming (unicode::toLower, unicode::trimSpace).
std::string toLower(std::string_view s);
// An outside message (the operating system's, a library's) as a fragment of
// ours: "Permission denied" becomes "permission denied"; an acronym ("TLS",
// "EOF") keeps its case.
std::string lowerFirst(std::string_view s);
std::string trim(std::string_view s);
std::string join(const std::vector<std::string>& items, std::string_view sep);

}  // namespace vd::text
