#pragma once
// A node whose plugin link is the fake that records every request and answers
// as told, and a server holding the relayed catalogue.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "coord/node.hpp"
#include "mcp/server.hpp"
#include "support/fake_plugin_link.hpp"
#include "tools/register.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "validate/validate.hpp"

namespace vd::tools::testing {

using vd::testing::FakePluginLink;

// Every relayed group, in registration order.
inline void registerCatalogue(mcp::Server& server, coord::Node& node) {
  registerDocumentReadTools(server, node);
  registerStyleReadTools(server, node);
  registerBatchTools(server, node);
  registerCreationTools(server, node);
  registerScreenStateTools(server, node);
  registerArrangementTools(server, node);
  registerModificationTools(server, node);
  registerStyleTools(server, node);
  registerVariableTools(server, node);
  registerComponentTools(server, node);
  registerReactionTools(server, node);
  registerPageTools(server, node);
}

inline Json args(const std::string& text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? json::numbersToDoubles(*parsed) : Json::object();
}

class CatalogueTest : public ::testing::Test {
 protected:
  CatalogueTest() : node("127.0.0.1", 0, "test"), server("vellumdock", "test") {
    node.setLinkForTesting(link);
    registerCatalogue(server, node);
  }

  mcp::ToolResult call(const std::string& tool, const Json& arguments) {
    mcp::ToolRequest req;
    req.name = tool;
    req.arguments = arguments.is_object() ? arguments : Json::object();
    return server.callTool(Context::background(), req);
  }

  // The validation rules arrive separately; checks that depend on them skip
  // while ValidateRPC still accepts everything.
  static bool validationRulesPresent() { return !validate::ValidateRPC("create_text", {}, Json::object()).empty(); }

  std::shared_ptr<FakePluginLink> link = std::make_shared<FakePluginLink>();
  coord::Node node;
  mcp::Server server;
};

}  // namespace vd::tools::testing
