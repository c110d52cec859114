// list_files and select_file: which connected design file a session targets.
#include "coord/files.hpp"
#include "mcp/schema.hpp"
#include "tools/framework.hpp"
#include "catalogue/register.hpp"

namespace vd::tools {

namespace {

mcp::ToolResult listFiles(coord::Node& node, const ContextPtr& ctx) {
  auto files = node.Files(ctx);
  if (!files) return mcp::ToolResult::error(files.error().message());
  std::string selected = node.Selected();
  Json list = Json::array();
  for (const auto& f : *files) {
    list.push_back(Json{{"connectedAt", f.connectedAt},
                        {"fileId", f.fileId},
                        {"fileName", f.fileName},
                        {"pluginVersion", f.pluginVersion},
                        {"selected", f.fileId == selected}});
  }
  return jsonResult(Json{{"files", std::move(list)}});
}

mcp::ToolResult selectFile(coord::Node& node, const ContextPtr& ctx, const Args& args) {
  std::string want = args.strOr("file");
  auto files = node.Files(ctx);
  if (!files) return mcp::ToolResult::error(files.error().message());
  auto match = coord::matchFile(*files, want);
  if (!match) return mcp::ToolResult::error(match.error().message());
  node.Select(match->fileId);
  return jsonResult(Json{{"fileId", match->fileId}, {"fileName", match->fileName}});
}

}  // namespace

void registerFileTools(mcp::Server& server, coord::Node& node) {
  mcp::Tool list;
  list.name = "list_files";
  list.description =
      "List the Figma files whose Vellumdock plugin is connected, with the fileId to pass to other "
      "tools or to select_file. selected marks this session's default file.";
  list.inputSchema = mcp::objectSchema({});
  list.annotations.readOnlyHint = true;
  list.annotations.idempotentHint = true;
  list.annotations.openWorldHint = false;
  list.handler = [&node](const ContextPtr& ctx, const mcp::ToolRequest&) { return listFiles(node, ctx); };
  server.addTool(std::move(list));

  mcp::Tool select;
  select.name = "select_file";
  select.description =
      "Make one connected Figma file this session's default target, by fileId or exact file name. Tool "
      "calls without a fileId go to it until the next select_file. Needed only when several files are "
      "connected.";
  select.inputSchema = mcp::objectSchema(
      {{"file", mcp::Prop::string("fileId from list_files, or the file's exact name").required()}});
  // Changes only this session's default, never the design.
  select.annotations.readOnlyHint = true;
  select.annotations.idempotentHint = true;
  select.annotations.openWorldHint = false;
  select.handler = [&node](const ContextPtr& ctx, const mcp::ToolRequest& req) {
    return selectFile(node, ctx, Args(req.arguments));
  };
  server.addTool(std::move(select));
}

}  // namespace vd::tools
