// The routing wrapper: every tool but the file tools gets an optional fileId
// and runs with its target file resolved in the call context.
#include "mcp/schema.hpp"
#include "tools/routing.hpp"

namespace vd::tools {

namespace {

const char* kFileIdDescription =
    "Figma file to act on, from list_files. Omit to use this session's selected file, or the only "
    "connected file.";

// The call without its fileId argument, and its context with the file it
// names.
std::pair<mcp::ToolRequest, ContextPtr> withoutFileArgument(const ContextPtr& ctx, const mcp::ToolRequest& req) {
  mcp::ToolRequest call = req;
  ContextPtr callCtx = ctx;
  if (call.arguments.is_object()) {
    auto it = call.arguments.find("fileId");
    if (it != call.arguments.end()) {
      if (it->is_string() && !it->get_ref<const std::string&>().empty()) {
        callCtx = Context::withValue(ctx, kFileIDKey, it->get<std::string>());
      }
      call.arguments.erase(it);
    }
  }
  return {std::move(call), std::move(callCtx)};
}

mcp::ToolHandler routed(coord::Node& node, mcp::ToolHandler inner) {
  return [&node, inner = std::move(inner)](const ContextPtr& ctx, const mcp::ToolRequest& req) {
    auto [call, callCtx] = withoutFileArgument(ctx, req);
    auto file = node.resolveFile(callCtx);
    if (!file) return mcp::ToolResult::error(file.error().message());
    return inner(Context::withValue(callCtx, kFileIDKey, *file), call);
  };
}

// As routed, for a call that must not wait: only where the file is known
// without asking anyone.
mcp::AsyncToolHandler routedAsync(coord::Node& node, mcp::AsyncToolHandler inner) {
  return [&node, inner = std::move(inner)](const ContextPtr& ctx, const mcp::ToolRequest& req,
                                           mcp::ToolCompletion done) {
    auto [call, callCtx] = withoutFileArgument(ctx, req);
    auto file = node.resolveFileNow(callCtx);
    if (!file) return false;
    if (!*file) {
      done(mcp::ToolResult::error(file->error().message()));
      return true;
    }
    return inner(Context::withValue(callCtx, kFileIDKey, **file), call, std::move(done));
  };
}

}  // namespace

void routeFiles(mcp::Server& server, coord::Node& node) {
  // In place: a copy of each tool would cost as much as building it.
  const mcp::Prop fileId = mcp::Prop::string(kFileIdDescription);
  server.editTools([&node, &fileId](mcp::Tool& tool) {
    if (tool.name == "list_files" || tool.name == "select_file") return;
    mcp::addProperty(tool.inputSchema, "fileId", fileId);
    tool.handler = routed(node, std::move(tool.handler));
    if (tool.startAsync) tool.startAsync = routedAsync(node, std::move(tool.startAsync));
  });
}

}  // namespace vd::tools
