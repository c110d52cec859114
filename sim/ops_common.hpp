#pragma once
// Helpers shared by the simulator's request handlers: colours, parameters,
// target lists, tree walks and the document-wide registries (styles,
// variables) that are not nodes.
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "bridge/messages.hpp"
#include "sim/document.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::sim {

// "#RGB" / "#RRGGBB" / "#RRGGBBAA" → {r, g, b, a} in 0..1.
Result<Json> parseHexColor(const std::string& text);
// {r, g, b} in 0..1 → "#RRGGBB".
std::string toHex(const Json& color);
// A SOLID paint of the colour; the colour's alpha multiplies the opacity.
Json solidPaint(const Json& color, double opacity);

// The request's parameters, except the listed keys.
Json paramsExcept(const bridge::BridgeRequest& r, std::initializer_list<const char*> skip);
// params[key] or nullptr.
const Json* param(const bridge::BridgeRequest& r, const std::string& key);
bool paramBool(const bridge::BridgeRequest& r, const std::string& key, bool fallback);

// nodeIds, else params.nodeId as a one-element list.
std::vector<std::string> targetIds(const bridge::BridgeRequest& r);
// Every target, or the first "Node not found" error; "nodeIds is required"
// when there is none.
Result<std::vector<Node*>> requireTargets(Document& d, const bridge::BridgeRequest& r);
// The single target, which must exist.
Result<Node*> requireTarget(Document& d, const bridge::BridgeRequest& r);

double num(const Node& n, const std::string& key, double fallback);
// A frame whose children are placed by auto-layout.
bool hasAutoLayout(const Node& n);
bool isContainer(const Node& n);
// The node's position in page coordinates (x, y summed up to the page).
std::pair<double, double> pageOrigin(const Document& d, const std::string& id);
// The page that holds the node ("" for the document root).
std::string pageOf(const Document& d, const std::string& id);

// Visits the subtree in document order, the root first.
void walk(const Document& d, const std::string& rootId, const std::function<void(const Node&)>& visit);

// Copies the subtree under `parentId` (empty: the source's parent); the copy
// gets fresh IDs.
Result<Node*> cloneSubtree(Document& d, const std::string& id, const std::string& parentId);
// Moves the node under a new parent, at `index` (-1: on top).
Status reparent(Document& d, const std::string& id, const std::string& parentId, int index = -1);

// A short description: id, name, type, bounds and the parent's ID.
Json summary(const Document& d, const Node& n);

// A document-wide registry kept on the document root ("styles",
// "variables", "collections"): an object of records keyed by ID.
Json& registry(Document& d, const std::string& name);
// A fresh identifier: prefix + a document-wide sequence number.
std::string nextRegistryId(Document& d, const std::string& prefix);

}  // namespace vd::sim

namespace vd::sim {
// A FRAME, RECTANGLE or ELLIPSE from a create request: position, size, the
// optional fill and every other parameter as a property.
Result<Json> createShape(Document& d, const bridge::BridgeRequest& r, const std::string& type,
                         const std::string& defaultName);
}  // namespace vd::sim

namespace vd::sim {
// set_fills and set_strokes (`list` "fills" or "strokes"), in ops_modify.cpp.
Result<Json> setPaints(Document& d, const bridge::BridgeRequest& r, const std::string& list);
}  // namespace vd::sim

namespace vd::sim {
class OpRegistry;
// The default request types, built once: what operations inside a batch (and
// the screen-state composition) run through.
const OpRegistry& catalogueOps();
}  // namespace vd::sim
