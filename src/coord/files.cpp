/*
 * Picks which connected design file a call targets. Node::resolveFile prefers an explicit file ID
 * in the context, then the selected file, then the single file the plugin link lists. An empty
 * result means no file ID is sent. matchFile resolves a user-given ID or name against a listed
 * set.
 */
#include "coord/files.hpp"

#include "bridge/files.hpp"
#include "coord/node.hpp"
#include "util/text.hpp"

namespace vd::coord {

Result<std::string> Node::resolveFile(const ContextPtr& ctx) { return resolveFile(ctx, *currentLink().first); }

std::optional<Result<std::string>> Node::resolveFileNow(const ContextPtr& ctx) {
  auto link = currentLink().first;
  // Links that do not send asynchronously return nullopt, leaving resolution to the caller.
  if (!link->sendsAsync()) return std::nullopt;
  return resolveFile(ctx, *link);
}

Result<std::string> Node::resolveFile(const ContextPtr& ctx, PluginLink& link) {
  if (ctx) {
    std::string explicitFile = ctx->value(kFileIDKey);
    if (!explicitFile.empty()) return explicitFile;
  }
  std::string chosen = selected();
  if (!chosen.empty()) return chosen;

  auto listed = link.files(ctx);
  if (!listed) {
    // A leader without file listing yields an empty ID instead of an error.
    if (isLegacyLeaderError(listed.error())) return std::string();
    return listed.error();
  }
  if (listed->empty()) return Error("plugin not connected");
  if (listed->size() > 1) {
    return Error("several files connected — pass fileId or call select_file: " +
                 bridge::describeFiles(*listed));
  }
  const auto& only = listed->front();
  // Not yet identified: let the leader use its only connection.
  if (text::startsWith(only.fileId, "conn-")) return std::string();
  return only.fileId;
}

Result<bridge::FileInfo> matchFile(const std::vector<bridge::FileInfo>& files, const std::string& want) {
  if (want.empty()) return Error("file is required", ErrorKind::InvalidArgument);
  std::vector<bridge::FileInfo> byName;
  for (const auto& f : files) {
    // An ID match wins at once, even when earlier entries matched by name.
    if (f.fileId == want) return f;
    if (f.fileName == want) byName.push_back(f);
  }
  // Name matches count only when exactly one file has that name; several give an InvalidArgument
  // error that lists them.
  if (byName.size() == 1) return byName.front();
  if (byName.size() > 1) {
    return Error("several files are named " + text::quote(want) + " — pass a fileId: " +
                     bridge::describeFiles(byName),
                 ErrorKind::InvalidArgument);
  }
  return Error("no connected file matches " + text::quote(want) + "; connected: " +
                   bridge::describeFiles(files),
               ErrorKind::NotFound);
}

}  // namespace vd::coord
