#pragma once
// The six design-plan tools share one handler: normalise the IDs in the call,
// check its structure, relay it to the plugin (which stores, merges, audits
// and finalises the plan) and render the answer.
#include <string>

#include "coord/node.hpp"
#include "mcp/types.hpp"
#include "util/context.hpp"
#include "util/json.hpp"

namespace vd::workflow {

// create_design_plan, update_design_plan, get_design_plan, run_design_audit,
// approve_design_waiver, finalize_design_plan.
mcp::ToolResult designPlanHandler(coord::Node& node, const std::string& tool, const ContextPtr& ctx,
                                  const Json& args);

}  // namespace vd::workflow
