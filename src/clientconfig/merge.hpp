#pragma once
// Rendering our server entry for one client and merging it into the text of
// an existing configuration file: member by member for JSON with comments,
// whole managed blocks for Codex's TOML. Pure text in, text out.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clientconfig/clients.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::clientconfig {

// The server entry of a JSON client (fields, command, args).
Json renderEntry(const Client& c, const Options& o);
// The configuration snippet of one client: TOML for Codex, otherwise
// indented JSON with sorted members and a final newline.
Result<std::string> render(std::string_view name, const Options& o);
Result<std::string> renderFor(const Client& c, const Options& o);

// The user's members of an existing entry, then the new entry's missing
// members, with the new command line.
Json keepUserFields(const Json& existing, const Json& entry);

// Merges `entry` under `key` into existing JSON-with-comments text; `fresh`
// is the rendered snippet used when the text holds nothing of the user's.
Result<std::string> mergeJSONC(std::string_view existing, std::string_view fresh, std::string_view key,
                               const Json& entry);

// A managed TOML block: a name and its marker lines.
struct CodexBlock {
  std::string name;
  std::string begin;
  std::string end;
};
const CodexBlock& currentCodexBlock();
const std::vector<CodexBlock>& legacyCodexBlocks();

// [start, stop) of a managed block: both markers absent gives nullopt;
// one absent, or the end before the begin, "managed block is incomplete".
Result<std::optional<std::pair<size_t, size_t>>> managedBlockRange(std::string_view content,
                                                                   std::string_view begin,
                                                                   std::string_view end);

// Merges the rendered Codex snippet into a config.toml text (`path` names
// the file in errors). The text must be valid TOML before, and the result
// is checked again; what is added uses the file's line endings.
Result<std::string> mergeCodex(std::string_view existing, std::string_view snippet, std::string_view path);
// The block edit alone, without the TOML checks.
Result<std::string> mergeCodexText(std::string_view existing, std::string_view snippet, std::string_view path);

// "\r\n" when the text's first line ends so, else "\n".
std::string lineEnding(std::string_view text);
// `text` with every bare "\n" turned into `eol`.
std::string withLineEnding(std::string_view text, std::string_view eol);

// What an existing file already starts.
struct Installed {
  std::string command;
  std::vector<std::string> args;
  std::string name;  // vellumdock or a legacy name
};

// The entry of the first managed Codex block that names a command.
Result<std::optional<Installed>> codexOptions(std::string_view content, std::string_view path);
// The first usable server entry of a JSON client's file.
Result<std::optional<Installed>> jsonOptions(std::string_view content, const Client& c, std::string_view path);

}  // namespace vd::clientconfig
