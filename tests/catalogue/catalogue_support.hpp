#pragma once
// A node whose plugin link is the fake that records every request and answers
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
#include "support/fake_plugin_link.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace vd::tools::testing {

using vd::testing::FakePluginLink;

inline Json args(const std::string& text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? json::numbersToDoubles(*parsed) : Json::object();
}

class CatalogueTest : public ::testing::Test {
 protected:
  CatalogueTest() : node("127.0.0.1", 0, "test"), server("vellumdock", "test") {
    node.setLinkForTesting(link);
    cli::registerTools(server, node);
  }

  mcp::ToolResult call(const std::string& tool, const Json& arguments) {
    mcp::ToolRequest req;
    req.name = tool;
    req.arguments = arguments.is_object() ? arguments : Json::object();
    return server.callTool(Context::background(), req);
  }

  std::shared_ptr<FakePluginLink> link = std::make_shared<FakePluginLink>();
  coord::Node node;
  mcp::Server server;
};

}  // namespace vd::tools::testing
