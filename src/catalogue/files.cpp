// list_files and select_file: which connected design file a session targets.
#include "coord/files.hpp"
#include "mcp/schema.hpp"
#include "tools/tool_def.hpp"
#include "tools/framework.hpp"
#include "catalogue/register.hpp"

namespace vd::tools {

namespace {

// Builds the list_files result by asking the node for the connected files and copying five fields
// from each into a JSON object. The selected flag is the only derived field. If the lookup fails,
// its error message becomes the tool error and no list is built.
mcp::ToolResult listFiles(coord::Node& node, const ContextPtr& ctx) {
  auto files = node.files(ctx);
  if (!files) return mcp::ToolResult::error(files.error().message());
  // The session's current default is read once, before the loop, and each file's fileId is
  // compared to it. A file is marked selected only when its fileId equals this string exactly.
  std::string selected = node.selected();
  Json list = Json::array();
  for (const auto& f : *files) {
    list.push_back(Json{{"connectedAt", f.connectedAt},
                        {"fileId", f.fileId},
                        {"fileName", f.fileName},
                        {"pluginVersion", f.pluginVersion},
                        {"selected", f.fileId == selected}});
  }
  // The array is wrapped in an object under "files" rather than returned bare.
  return jsonResult(Json{{"files", std::move(list)}});
}

// Resolves the "file" argument against the current list of connected files and makes the match the
// session default. It returns the matched fileId and fileName so the caller can see which file was
// picked.
mcp::ToolResult selectFile(coord::Node& node, const ContextPtr& ctx, const Args& args) {
  std::string want = args.strOr("file");
  auto files = node.files(ctx);
  if (!files) return mcp::ToolResult::error(files.error().message());
  // coord::matchFile alone decides whether the argument names a file. Its error message is passed
  // through unchanged when nothing matches.
  auto match = coord::matchFile(*files, want);
  if (!match) return mcp::ToolResult::error(match.error().message());
  // The default is changed only after a successful match, so a failed lookup leaves the earlier
  // selection in place.
  node.select(match->fileId);
  return jsonResult(Json{{"fileId", match->fileId}, {"fileName", match->fileName}});
}

}  // namespace

void registerFileTools(mcp::Server& server, coord::Node& node) {
  // Both tools read or choose among the connected files and never touch a
  // design; choosing the same file again changes nothing.
  addTools(server, node, {
    {
      .name = "list_files",
      .description = "List the Figma files whose Vellumdock plugin is connected, with the fileId to pass to other "
                     "tools or to select_file. selected marks this session's default file.",
      .annotations = readOnlyTool(),
      .handler = [](coord::Node& node) -> mcp::ToolHandler {
        // The handler captures node by reference, so the node must outlive the server's use of
        // this handler. The request is ignored because list_files declares no parameters.
        return [&node](const ContextPtr& ctx, const mcp::ToolRequest&) { return listFiles(node, ctx); };
      },
    },
    {
      .name = "select_file",
      .description = "Make one connected Figma file this session's default target, by fileId or exact file name. "
                     "Tool calls without a fileId go to it until the next select_file. Needed only when several "
                     "files are connected.",
      .params = {{"file", mcp::Prop::string("fileId from list_files, or the file's exact name").required()}},
      // Changes only this session's default, never the design.
      .annotations = readOnlyTool(),
      .handler = [](coord::Node& node) -> mcp::ToolHandler {
        // The raw request arguments are wrapped in Args on every call. selectFile reads "file"
        // through that wrapper.
        return [&node](const ContextPtr& ctx, const mcp::ToolRequest& req) {
          return selectFile(node, ctx, Args(req.arguments));
        };
      },
    },
  });
}

}  // namespace vd::tools
