#pragma once
// A node whose plugin link is a fake that records every request and answers
// as told, and a server holding the whole catalogue as the program registers
// it (file routing included).
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/register_tools.hpp"
#include "coord/node.hpp"
#include "mcp/server.hpp"
#include "catalogue/register.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace vd::tools::testing {

struct SentRequest {
  std::string type;
  std::vector<std::string> nodeIds;
  Json params;
};

class RecordingLink : public coord::PluginLink {
 public:
  // What the next sends answer: data, a plugin error, or a send failure.
  std::optional<Json> data = Json::object();
  std::string pluginError;
  std::optional<std::string> sendError;

  Result<Json> Send(const ContextPtr&, const std::string&, const std::string& type, const Json& params,
                    const std::vector<std::string>& nodeIds) override {
    std::lock_guard lk(mu_);
    sent_.push_back({type, nodeIds, params});
    if (sendError) return Error(*sendError);
    if (!pluginError.empty()) return coord::pluginError(pluginError);
    return data.value_or(Json(nullptr));
  }
  Result<std::vector<bridge::FileInfo>> Files(const ContextPtr&) override {
    return std::vector<bridge::FileInfo>{{"file-1", "Design", "1.0.0", "2026-01-01T00:00:00.000000+00:00"}};
  }
  std::vector<SentRequest> sent() const {
    std::lock_guard lk(mu_);
    return sent_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<SentRequest> sent_;
};

inline Json args(const std::string& text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? json::numbersToDoubles(*parsed) : Json::object();
}

class CatalogueTest : public ::testing::Test {
 protected:
  CatalogueTest() : node("127.0.0.1", 0, "test"), server("vellumdock", "test") {
    node.setLinkForTesting(link);
    cli::RegisterTools(server, node);
  }

  mcp::ToolResult call(const std::string& tool, const Json& arguments) {
    mcp::ToolRequest req;
    req.name = tool;
    req.arguments = arguments.is_object() ? arguments : Json::object();
    return server.callTool(Context::background(), req);
  }

  std::shared_ptr<RecordingLink> link = std::make_shared<RecordingLink>();
  coord::Node node;
  mcp::Server server;
};

}  // namespace vd::tools::testing
