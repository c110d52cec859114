#pragma once
// Rewrites the node IDs inside design-plan parameters from 12-34 to 12:34
// form before they are checked and relayed.
#include "util/json.hpp"

namespace vd::validate {

// planId; each screen's frameId, wireflowIds, assetNodeIds, stateFrames and
// responsiveFrames values and its actions' ID fields; each coverage row's
// requiredActions' ID fields. Navigation items are left alone, and so is any
// value that is not a string.
void normalizeDesignPlanIDs(Json& params);

// destinationFrameId, sourceNodeId, wireflowId and connectionId of each
// action in `actions`.
void normalizeDesignPlanActionIDs(Json& actions);

}  // namespace vd::validate
