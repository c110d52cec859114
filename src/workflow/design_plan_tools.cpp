/*
 * Each design-plan tool call goes through the same steps. Non-object arguments become an empty
 * object, and IDs are normalised in place before validation, so the check and the relayed call see
 * the same IDs. Any validation message becomes an error result and stops the relay.
 */
#include "workflow/design_plan_tools.hpp"

#include "tools/framework.hpp"
#include "validate/design_plan_ids.hpp"
#include "validate/workflow_validators.hpp"

namespace vd::workflow {

mcp::ToolResult designPlanHandler(coord::Node& node, const std::string& tool, const ContextPtr& ctx,
                                  const Json& args) {
  Json params = args.is_object() ? args : Json::object();
  validate::normalizeDesignPlanIDs(params);
  // The design-plan rows of the per-tool rules are exactly this validator.
  if (auto msg = validate::validateDesignPlanRPC(tool, params); !msg.empty()) return mcp::ToolResult::error(msg);
  return tools::renderResponse(node.send(ctx, tool, {}, std::move(params)));
}

}  // namespace vd::workflow
