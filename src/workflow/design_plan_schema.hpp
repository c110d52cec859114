#pragma once
// The design-plan record as the tools' input schemas declare it. Built once
// per registration and published as the schemas of the design-plan tools.
#include "mcp/schema.hpp"
#include "util/json.hpp"

namespace vd::workflow {

OrderedJson designPlanSourcesSchema();
OrderedJson navigationInventorySchema();  // one navigation item
OrderedJson expectedCoverageSchema();     // one coverage row
// One screen row; with requireName (create) id, name, status, actions and
// stateFrames are required, else only id.
OrderedJson designPlanScreenSchema(bool requireName);
// One action; evidence fields (sourceNodeId, wireflowId, connectionId) only
// on screens.
OrderedJson designPlanActionSchema(bool includeEvidence);
OrderedJson designPlanChecksSchema();

// The input parameters of the six tools.
mcp::Props createDesignPlanParams();
mcp::Props updateDesignPlanParams();
mcp::Props getDesignPlanParams();
mcp::Props planIdOnlyParams();  // run_design_audit, finalize_design_plan
mcp::Props approveDesignWaiverParams();

}  // namespace vd::workflow
