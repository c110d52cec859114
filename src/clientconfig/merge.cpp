/*
 * Renders our server entry for one client and merges it into an existing configuration text.
 * JSON-with-comments files are edited member by member through jsonc::find, add and remove. The
 * TOML file instead gets one block between a begin marker line and an end marker line. mergeJSONC
 * writes the new entry, keeps the user fields of an existing entry (current or legacy-named)
 * through keepUserFields, then drops the legacy-named siblings. mergeCodexText replaces or
 * converts marked blocks, and refuses to append when an unmarked mcp_servers table exists for our
 * name or a former one. codexOptions and jsonOptions read the installed command back, trying the
 * current name before the legacy ones.
 */
#include "clientconfig/merge.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "clientconfig/jsonc.hpp"
#include "clientconfig/toml_check.hpp"
#include "util/text.hpp"

namespace vd::clientconfig {
namespace {

// Escapes a key as a JSON Pointer token: '~' becomes "~0" and '/' becomes "~1". This way "a/b"
// addresses one member named a/b rather than a nested path.
std::string pointerToken(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

// The comparison is exact and case-sensitive against each entry of legacyServerNames().
bool isLegacyName(const std::string& n) {
  const auto& names = legacyServerNames();
  return std::find(names.begin(), names.end(), n) != names.end();
}

// ----------------------------------------------------------- TOML lines

struct Line {
  size_t start;          // offset of the line in the text
  std::string_view text;  // without its line break
};

// Splits on '\n' and strips one trailing '\r', so CRLF lines compare like LF lines. A final
// newline yields no empty last line, and empty input yields no lines. Offsets index the original
// text.
std::vector<Line> splitLines(std::string_view s) {
  std::vector<Line> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t nl = s.find('\n', start);
    size_t end = nl == std::string_view::npos ? s.size() : nl;
    std::string_view t = s.substr(start, end - start);
    if (!t.empty() && t.back() == '\r') t.remove_suffix(1);
    out.push_back({start, t});
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

// The offset of the first line that holds exactly the marker (blanks around
// it allowed), and the offset just past the marker text.
std::optional<std::pair<size_t, size_t>> findMarkerLine(std::string_view s, std::string_view marker) {
  // The stop offset excludes the line break (in CRLF text it lands on the '\r'), so replacing
  // [start, stop) keeps the break that follows a marker.
  for (const auto& l : splitLines(s)) {
    if (text::trim(l.text) == marker) return std::pair{l.start, l.start + l.text.size()};
  }
  return std::nullopt;
}

// The cast keeps std::isalnum defined for bytes above 127.
bool isBareKeyChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}

// Parses a dotted TOML key at the front of `s`; returns the parts and how
// many bytes it used, or nothing when `s` does not start with a key.
std::optional<std::pair<std::vector<std::string>, size_t>> dottedKey(std::string_view s) {
  std::vector<std::string> parts;
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  while (true) {
    skipBlanks();
    if (i >= s.size()) return std::nullopt;
    // In a double-quoted key the scan skips the byte after each backslash, so an escaped quote
    // does not end it. The quoted text is then decoded by the JSON parser.
    if (s[i] == '"') {
      size_t j = i + 1;
      while (j < s.size() && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
      // An unterminated quoted key, or one the JSON parser rejects, means no key.
      if (j >= s.size()) return std::nullopt;
      auto decoded = json::parse(s.substr(i, j + 1 - i));
      if (!decoded || !decoded->is_string()) return std::nullopt;
      parts.push_back(decoded->get<std::string>());
      i = j + 1;
    } else if (s[i] == '\'') {
      // A single-quoted key has no escapes: it ends at the next single quote.
      size_t j = s.find('\'', i + 1);
      if (j == std::string_view::npos) return std::nullopt;
      parts.emplace_back(s.substr(i + 1, j - i - 1));
      i = j + 1;
    } else {
      size_t j = i;
      while (j < s.size() && isBareKeyChar(s[j])) ++j;
      // No key character here, e.g. at '=' or ']', means no key.
      if (j == i) return std::nullopt;
      parts.emplace_back(s.substr(i, j - i));
      i = j;
    }
    skipBlanks();
    // A dot joins the next part, so a . "b".c gives [a, b, c].
    if (i < s.size() && s[i] == '.') {
      ++i;
      continue;
    }
    // The byte count includes trailing blanks, so callers can test the next byte directly.
    // Example: "mcp_servers.x = 1" gives [mcp_servers, x] and 14, the index of '='.
    return std::pair{parts, i};
  }
}

// A definition of mcp_servers.<name> outside our managed blocks: a table
// header such as [mcp_servers.vellumdock] (or one of its sub-tables), or a
// dotted key that lands there. Returns the 1-based line and its text.
std::optional<std::pair<size_t, std::string>> unmanagedDefinition(std::string_view content,
                                                                  const std::string& name) {
  // The path of the latest table header; later dotted keys are appended to it.
  std::vector<std::string> table;
  std::string_view openString;  // the delimiter of a multi-line string we are in
  auto lines = splitLines(content);
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string_view line = lines[n].text;
    // Inside a multi-line string, lines are skipped until one holds the closing delimiter, so
    // string contents are never read as headers or keys.
    if (!openString.empty()) {
      if (line.find(openString) != std::string_view::npos) openString = {};
      continue;
    }
    std::string trimmed = text::trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    // True for mcp_servers.<name> and any deeper path below it.
    auto names = [&](const std::vector<std::string>& parts) {
      return parts.size() >= 2 && parts[0] == "mcp_servers" && parts[1] == name;
    };
    if (trimmed[0] == '[') {
      // An [[...]] array-of-tables header is matched like a plain table once both brackets are
      // skipped.
      bool arrayTable = trimmed.size() > 1 && trimmed[1] == '[';
      auto key = dottedKey(std::string_view(trimmed).substr(arrayTable ? 2 : 1));
      // An unparsable header leaves the previous table path in effect.
      if (!key) continue;
      table = key->first;
      if (names(table)) {
        std::string header = trimmed;
        // The reported header is cut after its closing bracket(s), which drops any trailing
        // comment. Example: "[mcp_servers.x] # c" gives key length 13, ']' is found at 14, and the
        // result is "[mcp_servers.x]".
        size_t close = header.find(']', (arrayTable ? 2 : 1) + key->second);
        if (close != std::string::npos) header = header.substr(0, close + (arrayTable ? 2 : 1));
        return std::pair{n + 1, text::trim(header)};
      }
      continue;
    }
    auto key = dottedKey(trimmed);
    // Only a key followed directly (after blanks) by '=' counts; other lines are ignored.
    if (!key || key->second >= trimmed.size() || trimmed[key->second] != '=') continue;
    // A dotted key extends the current table, so vellumdock.command = ... under [mcp_servers] is
    // also a definition.
    std::vector<std::string> full = table;
    full.insert(full.end(), key->first.begin(), key->first.end());
    if (names(full)) return std::pair{n + 1, trimmed};
    std::string_view value = std::string_view(trimmed).substr(key->second + 1);
    while (!value.empty() && (value[0] == ' ' || value[0] == '\t')) value.remove_prefix(1);
    // A value that opens a triple-quoted string without closing it on the same line starts
    // multi-line mode, which ends at the same delimiter.
    for (std::string_view delim : {std::string_view("\"\"\""), std::string_view("'''")}) {
      if (value.substr(0, 3) == delim && value.find(delim, 3) == std::string_view::npos) openString = delim;
    }
  }
  return std::nullopt;
}

Result<std::vector<std::string>> decodeStringArray(const Json& v) {
  // A non-array and a non-string element give the same message; callers wrap it with the field
  // name.
  if (!v.is_array()) return Error("must be an array of strings", ErrorKind::Parse);
  std::vector<std::string> out;
  for (const auto& e : v) {
    if (!e.is_string()) return Error("must be an array of strings", ErrorKind::Parse);
    out.push_back(e.get<std::string>());
  }
  return out;
}

// One JSON server entry; nullopt when it names no command.
Result<std::optional<Installed>> decodeEntry(const Json& e, const Client& c, const std::string& name) {
  if (!e.is_object()) return Error("entry is not an object", ErrorKind::Parse);
  Installed out;
  out.name = name;
  auto cmd = e.find("command");
  // These clients keep the program and its arguments in one array under "command". Element 0 is
  // the command and the rest are args, e.g. ["npx","-y","pkg"] gives npx with [-y, pkg].
  if (c.commandArray) {
    if (cmd == e.end()) return std::optional<Installed>();
    auto arr = decodeStringArray(*cmd);
    if (!arr) return arr.error().wrap("command");
    // An empty array or an empty program means no usable entry, not an error.
    if (arr->empty() || (*arr)[0].empty()) return std::optional<Installed>();
    out.command = (*arr)[0];
    out.args.assign(arr->begin() + 1, arr->end());
    return std::optional<Installed>(std::move(out));
  }
  if (cmd == e.end()) return std::optional<Installed>();
  if (!cmd->is_string()) return Error("command: must be a string", ErrorKind::Parse);
  out.command = cmd->get<std::string>();
  // A null args counts as absent.
  if (auto args = e.find("args"); args != e.end() && !args->is_null()) {
    auto arr = decodeStringArray(*args);
    if (!arr) return arr.error().wrap("args");
    out.args = std::move(*arr);
  }
  // Checked after args, so a malformed args still reports an error even when the command is empty.
  if (out.command.empty()) return std::optional<Installed>();
  return std::optional<Installed>(std::move(out));
}

}  // namespace

// ----------------------------------------------------------- rendering

Json renderEntry(const Client& c, const Options& o) {
  // Starts from the client's fixed fields (ignored unless they form an object), then overwrites
  // command and, where needed, args.
  Json entry = c.fields.is_object() ? c.fields : Json::object();
  if (c.commandArray) {
    Json cmd = Json::array({o.command});
    for (const auto& a : o.args) cmd.push_back(a);
    entry["command"] = std::move(cmd);
    return entry;
  }
  entry["command"] = o.command;
  // An empty args list is written only for clients with keepArgs, as [].
  if (!o.args.empty() || c.keepArgs) entry["args"] = o.args;
  return entry;
}

Result<std::string> renderFor(const Client& c, const Options& o) {
  // A blank command is rejected before either format is rendered.
  if (text::trim(o.command).empty()) return Error("server command is required", ErrorKind::InvalidArgument);
  if (c.isCodex()) {
    std::string out = fmt::format("[mcp_servers.{}]\ncommand = ", kServerName);
    // Values are quoted by json::appendString, and codexOptions decodes them with json::parse, so
    // the two must stay in step.
    json::appendString(out, o.command);
    out += '\n';
    if (!o.args.empty()) {
      out += "args = [";
      for (size_t i = 0; i < o.args.size(); ++i) {
        if (i) out += ", ";
        json::appendString(out, o.args[i]);
      }
      out += "]\n";
    }
    return out;
  }
  Json doc = Json::object();
  // The snippet holds only the client's container key with our entry inside it: {<key>:
  // {<kServerName>: entry}}.
  doc[c.key] = Json{{std::string(kServerName), renderEntry(c, o)}};
  if (c.name == "opencode") doc["$schema"] = std::string(kOpenCodeSchema);
  return jsonc::encodeIndented(doc) + "\n";
}

Result<std::string> render(std::string_view name, const Options& o) {
  auto c = lookup(name);
  if (!c) return c.error();
  return renderFor(**c, o);
}

Json keepUserFields(const Json& existing, const Json& entry) {
  // A non-object existing entry is replaced whole. Otherwise user members win, except command and
  // args, which always come from entry. Example: existing {env, command:"old", args:[x]} with
  // entry {command:"new", type} gives {env, type, command:"new"}. The old args are dropped because
  // entry has none.
  if (!existing.is_object()) return entry;
  Json out = existing;
  out.erase("command");
  out.erase("args");
  for (auto it = entry.begin(); it != entry.end(); ++it)
    if (!out.contains(it.key())) out[it.key()] = it.value();
  if (entry.contains("command")) out["command"] = entry["command"];
  if (entry.contains("args")) out["args"] = entry["args"];
  return out;
}

// ----------------------------------------------------------- JSON merge

Result<std::string> mergeJSONC(std::string_view existing, std::string_view fresh, std::string_view key,
                               const Json& entry) {
  // Blank text: the rendered snippet becomes the whole file.
  if (text::trim(existing).empty()) return std::string(fresh);
  auto parsed = jsonc::parse(existing);
  if (!parsed) return parsed.error();
  jsonc::Document doc = std::move(*parsed);
  if (doc.root.kind != jsonc::Kind::Object) return Error("top level is not an object", ErrorKind::Parse);
  // An empty top-level object without comments holds nothing to preserve, so the snippet replaces
  // it.
  if (doc.root.items.empty() && !jsonc::hasComments(doc)) return std::string(fresh);

  const std::string containerPath = "/" + pointerToken(key);
  const std::string entryPath = containerPath + "/" + std::string(kServerName);
  const jsonc::Node* container = jsonc::find(doc, containerPath);
  if (container && container->kind != jsonc::Kind::Object)
    return Error(fmt::format("field {} is not an object", text::quote(key)), ErrorKind::Parse);

  // freshContainer means the container is written anew as a whole instead of being edited member
  // by member.
  bool freshContainer = !container;
  std::vector<std::string> legacyPresent;
  const jsonc::Node* userEntry = nullptr;
  if (container) {
    // allLegacy needs at least one member, and every member must carry a former name. Each legacy
    // name is recorded once even if it is duplicated.
    bool allLegacy = !container->items.empty();
    for (const auto& it : container->items) {
      if (!isLegacyName(it.key)) allLegacy = false;
      else if (std::find(legacyPresent.begin(), legacyPresent.end(), it.key) == legacyPresent.end())
        legacyPresent.push_back(it.key);
    }
    // A container whose comments would be lost by emptying it is edited
    // member by member instead.
    bool empty = container->items.empty();
    freshContainer = (empty || allLegacy) && !jsonc::hasComments(*container);
    // Our own entry is preferred. Failing that, the first legacy name present, in
    // legacyServerNames order, supplies the user fields to keep.
    userEntry = jsonc::find(doc, entryPath);
    if (!userEntry) {
      for (const auto& name : legacyServerNames()) {
        if ((userEntry = jsonc::find(doc, containerPath + "/" + pointerToken(name)))) break;
      }
    }
  }

  Json toWrite = entry;
  if (userEntry) {
    auto plain = jsonc::toJson(*userEntry);
    // If the node cannot be turned into plain JSON, the rendered entry is written unchanged.
    if (plain) toWrite = keepUserFields(*plain, entry);
  }

  // A new entry is laid out as indented JSON even in a file written on one
  // line; an entry that was already there keeps the layout it had.
  bool newEntry = freshContainer || !jsonc::find(doc, entryPath);
  auto entryLayout = newEntry ? jsonc::ValueLayout::Indented : jsonc::ValueLayout::LikeSiblings;
  // In this case the legacy members are not removed one by one below; the container is first
  // written as an empty object.
  if (freshContainer) {
    if (auto st = jsonc::add(doc, containerPath, Json::object()); !st) return st.error();
  }
  // Legacy entries are still present at this point, which is why removal and a second add may
  // follow.
  if (auto st = jsonc::add(doc, entryPath, toWrite, entryLayout); !st) return st.error();
  if (!freshContainer) {
    for (const auto& name : legacyPresent) {
      // Duplicate keys: remove every copy.
      while (jsonc::find(doc, containerPath + "/" + pointerToken(name))) {
        if (auto st = jsonc::remove(doc, containerPath + "/" + pointerToken(name)); !st) return st.error();
      }
    }
    // Removing a neighbour can move comments and line breaks in front of our
    // entry: lay it out again for where it now stands.
    if (!legacyPresent.empty()) {
      if (auto st = jsonc::add(doc, entryPath, toWrite, entryLayout); !st) return st.error();
    }
  }
  std::string out = jsonc::print(doc);
  // The printed text is parsed again, so a broken edit is returned as an error instead of being
  // written.
  if (auto check = jsonc::parse(out); !check) return check.error().wrap("merged text does not parse");
  return out;
}

// ----------------------------------------------------------- Codex merge

const CodexBlock& currentCodexBlock() {
  // Built once on first use; the returned reference stays valid for the program's life.
  static const CodexBlock b{"vellumdock", "# BEGIN vellumdock managed configuration",
                            "# END vellumdock managed configuration"};
  return b;
}

const std::vector<CodexBlock>& legacyCodexBlocks() {
  // This order is the order in which mergeCodexText converts or removes legacy blocks.
  static const std::vector<CodexBlock> b = {
      {"loom-ink", "# BEGIN loom-ink managed configuration", "# END loom-ink managed configuration"},
      {"quill-post", "# BEGIN quill-post managed configuration", "# END quill-post managed configuration"},
  };
  return b;
}

Result<std::optional<std::pair<size_t, size_t>>> managedBlockRange(std::string_view content,
                                                                   std::string_view begin,
                                                                   std::string_view end) {
  auto b = findMarkerLine(content, begin);
  auto e = findMarkerLine(content, end);
  if (!b && !e) return std::optional<std::pair<size_t, size_t>>();
  // Only the first line of each marker counts. An end marker that begins before the begin marker's
  // text ends is an error. Example: begin at 10 with 40 bytes gives (10, 50); end at 100 with 38
  // bytes gives the range [10, 138).
  if (!b || !e || e->first < b->second) return Error("managed block is incomplete", ErrorKind::Parse);
  return std::optional<std::pair<size_t, size_t>>(std::pair{b->first, e->second});
}

std::string lineEnding(std::string_view text) {
  size_t nl = text.find('\n');
  // Only the first line break decides; text with no line break gets "\n".
  return nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
}

std::string withLineEnding(std::string_view text, std::string_view eol) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A "\n" already preceded by '\r' is kept as is, so CRLF text is not turned into "\r\r\n".
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += eol;
    else out += text[i];
  }
  return out;
}

Result<std::string> mergeCodex(std::string_view existing, std::string_view snippet, std::string_view path) {
  // A file Codex cannot read is not ours to append to: the user fixes it, or
  // adds the entry by hand.
  if (auto valid = checkToml(existing); !valid)
    return Error(fmt::format("parse codex config {}: {}; add this entry by hand:\n{}", path, valid.error().message(),
                             snippet),
                 ErrorKind::Parse);
  // Errors of the block edit, such as incomplete markers or an unmarked section, pass through
  // unchanged.
  auto merged = mergeCodexText(existing, snippet, path);
  if (!merged) return merged;
  // What we add can still clash with the rest (a server table defined
  // inline elsewhere, say): never write a file Codex would refuse.
  if (auto valid = checkToml(*merged); !valid)
    return Error(fmt::format("{}: adding the vellumdock block would make the file invalid TOML ({}); add this entry "
                             "by hand:\n{}",
                             path, valid.error().message(), snippet),
                 ErrorKind::Parse);
  return merged;
}

Result<std::string> mergeCodexText(std::string_view existing, std::string_view snippet, std::string_view path) {
  const CodexBlock& cur = currentCodexBlock();
  // What we add follows the file's line endings (those of its first line).
  const std::string eol = lineEnding(existing);
  // The block is the trimmed snippet between the two marker lines, with no trailing break. When a
  // block is replaced, the break after the old end marker stays in the text.
  const std::string block = cur.begin + eol + withLineEnding(text::trim(snippet), eol) + eol + cur.end;
  std::string content(existing);

  // Rerun after every edit, because the edits shift the offsets.
  auto locate = [&]() -> Result<std::optional<std::pair<size_t, size_t>>> {
    auto r = managedBlockRange(content, cur.begin, cur.end);
    if (!r)
      return Error(fmt::format("{}: existing Codex {} managed block is incomplete", path, cur.name), ErrorKind::Parse);
    return r;
  };
  auto current = locate();
  if (!current) return current.error();

  for (const auto& legacy : legacyCodexBlocks()) {
    auto r = managedBlockRange(content, legacy.begin, legacy.end);
    if (!r)
      return Error(fmt::format("{}: existing Codex {} managed block is incomplete", path, legacy.name),
                   ErrorKind::Parse);
    if (!*r) continue;
    auto [start, stop] = **r;
    // With no current block, the first legacy block found is replaced by ours in place. Later
    // legacy blocks are then removed, because locate now finds ours.
    if (!*current) {
      content = content.substr(0, start) + block + content.substr(stop);
    } else {
      size_t from = start;
      while (from > 0 && (content[from - 1] == '\n' || content[from - 1] == '\r')) --from;
      content = content.substr(0, from) + content.substr(stop);
    }
    current = locate();
    if (!current) return current.error();
  }

  if (*current) {
    auto [start, stop] = **current;
    return content.substr(0, start) + block + content.substr(stop);
  }
  // Reached only when no marked block exists. An unmarked table for our name or a former one would
  // clash with the appended block.
  for (const std::string name : {"vellumdock", "loom-ink", "quill-post"}) {
    if (auto found = unmanagedDefinition(content, name)) {
      return Error(fmt::format("{}:{}: existing un-managed {} section found; remove it before running setup", path,
                               found->first, found->second),
                   ErrorKind::AlreadyExists);
    }
  }
  std::string head = content;
  while (!head.empty() && (head.back() == '\n' || head.back() == '\r')) head.pop_back();
  // Text that is blank or holds only line breaks becomes the block alone.
  if (text::trim(head).empty()) return block + eol;
  // Otherwise one blank line separates the block from the text, e.g. "a = 1\n" becomes "a =
  // 1\n\n<block>\n".
  return head + eol + eol + block + eol;
}

// ----------------------------------------------------------- installed entries

Result<std::optional<Installed>> codexOptions(std::string_view content, std::string_view path) {
  // The current block is tried first, then the legacy blocks in order. The first block that yields
  // a non-empty command wins.
  std::vector<CodexBlock> blocks = {currentCodexBlock()};
  for (const auto& b : legacyCodexBlocks()) blocks.push_back(b);
  for (const auto& b : blocks) {
    auto r = managedBlockRange(content, b.begin, b.end);
    if (!r) return Error(fmt::format("{}: {} managed block is incomplete", path, b.name), ErrorKind::Parse);
    if (!*r) continue;
    Installed found;
    found.name = b.name;
    // Each line whose text before its first '=' is exactly command or args is decoded as JSON, and
    // other lines are skipped. A later line with the same key overwrites an earlier one.
    for (const auto& l : splitLines(content.substr((*r)->first, (*r)->second - (*r)->first))) {
      std::string line = text::trim(l.text);
      size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string k = text::trim(line.substr(0, eq));
      std::string v = text::trim(line.substr(eq + 1));
      if (k != "command" && k != "args") continue;
      auto decoded = json::parse(v);
      auto fail = [&](const Error& e) {
        return Error(fmt::format("{}: parse managed {}: {}", path, b.name, e.message()), ErrorKind::Parse);
      };
      if (!decoded) return fail(decoded.error());
      if (k == "command") {
        if (!decoded->is_string()) return fail(Error("command is not a string"));
        found.command = decoded->get<std::string>();
      } else {
        auto arr = decodeStringArray(*decoded);
        if (!arr) return fail(arr.error().wrap("args"));
        found.args = std::move(*arr);
      }
    }
    if (!found.command.empty()) return std::optional<Installed>(std::move(found));
  }
  return std::optional<Installed>();
}

Result<std::optional<Installed>> jsonOptions(std::string_view content, const Client& c, std::string_view path) {
  if (text::trim(content).empty()) return std::optional<Installed>();
  auto doc = jsonc::parse(content);
  if (!doc) return doc.error().wrap(fmt::format("parse {}", path));
  // Comments are dropped by converting to plain JSON before the lookup.
  auto plain = jsonc::toJson(*doc);
  if (!plain) return plain.error().wrap(fmt::format("parse {}", path));
  if (!plain->is_object()) return Error(fmt::format("parse {}: top level is not an object", path), ErrorKind::Parse);
  auto container = plain->find(c.key);
  if (container == plain->end()) return std::optional<Installed>();
  if (!container->is_object())
    return Error(fmt::format("parse {}: field {} is not an object", path, text::quote(c.key)), ErrorKind::Parse);
  // kServerName is tried first, then the legacy names. An entry without a command is passed over,
  // but a malformed entry is an error.
  std::vector<std::string> names = {std::string(kServerName)};
  for (const auto& n : legacyServerNames()) names.push_back(n);
  for (const auto& n : names) {
    auto e = container->find(n);
    if (e == container->end()) continue;
    auto decoded = decodeEntry(*e, c, n);
    if (!decoded) return decoded.error().wrap(fmt::format("parse {}: {} entry", path, n));
    if (*decoded) return decoded;
  }
  return std::optional<Installed>();
}

}  // namespace vd::clientconfig
