// Reading the document: the page tree, pages, metadata, selection, nodes, the
// depth-limited design context, searches and scans, reactions, viewport and
// fonts. None of these writes.
#include <set>

#include "tools/tool_def.hpp"
#include "catalogue/register.hpp"
#include "validate/validate.hpp"

namespace vd::tools {

namespace {

using mcp::Prop;

// The plugin's roots of a design-context answer: `context` when it is a list.
const Json* contextRoots(const Json& data) {
  // Only an object answer can hold a `context` member, so anything else counts as having no roots.
  if (!data.is_object()) return nullptr;
  auto it = data.find("context");
  // A missing `context`, or one that is an object or a scalar instead of a list, also gives
  // nullptr, so the caller handles both like an empty list.
  if (it == data.end() || !it->is_array()) return nullptr;
  return &*it;
}

// An older plugin silently ignores nodeIds and diffAgainst and answers with
// the selection or a plain read; passing that on would mislead the agent.
std::string checkDesignContext(const PluginRequest& sent, const Json& data) {
  // The static empty array lets `roots` be a reference in every case. With no context list, a
  // request with nodeIds fails the size check below, and a request with diffAgainst fails as not
  // honoured.
  static const Json kNoRoots = Json::array();
  const Json* found = contextRoots(data);
  const Json& roots = found ? *found : kNoRoots;

  // This runs only when nodeIds were sent. It passes when every returned root's id was requested
  // and every requested id came back. Example: requesting {1:2, 1:3} and getting roots 1:2 and 1:3
  // passes. Getting roots 1:2 and 5:9 stops at 5:9. Getting only root 1:2 fails because seen holds
  // 1 id against 2 requested.
  if (!sent.nodeIds.empty()) {
    // Sets make duplicates harmless: 1:2 listed twice in the request counts once, and a root
    // repeated in the answer is inserted once.
    std::set<std::string> requested(sent.nodeIds.begin(), sent.nodeIds.end());
    std::set<std::string> seen;
    bool ignored = false;
    for (const auto& root : roots) {
      std::string id;
      // A root that is not an object, or that has no string id, leaves id empty and is looked up
      // as that.
      if (root.is_object()) {
        auto it = root.find("id");
        if (it != root.end() && it->is_string()) id = it->get<std::string>();
      }
      // The first root whose id was not asked for shows the plugin answered with something else,
      // such as the selection, so the scan stops there.
      if (!requested.count(id)) {
        ignored = true;
        break;
      }
      seen.insert(id);
    }
    // An unrequested root and a requested root that never came back get the same message.
    if (ignored || seen.size() != requested.size())
      return "the Vellumdock plugin ignored nodeIds — it is older than this server; update the plugin, or "
             "select the nodes and call without nodeIds";
  }

  // This check keys on the request that was sent, not on the tool's arguments.
  // designContextRequest adds diffAgainst only for a non-empty base, so an empty base never
  // reaches this check.
  if (sent.params.contains("diffAgainst")) {
    // An empty roots list cannot show a diff, so it starts as not honoured. Otherwise every root
    // must carry a non-empty string diffBase. Example: two roots where the second lacks diffBase
    // fail, and so does a root whose diffBase is "".
    bool honoured = !roots.empty();
    for (const auto& root : roots) {
      const Json* base = nullptr;
      if (root.is_object()) {
        auto it = root.find("diffBase");
        if (it != root.end()) base = &*it;
      }
      if (!base || !base->is_string() || base->get<std::string>().empty()) {
        honoured = false;
        break;
      }
    }
    if (!honoured)
      return "the Vellumdock plugin ignored diffAgainst — it is older than this server; update the plugin, or "
             "read each state without diffAgainst";
  }
  // An empty string means neither check found a fault; a non-empty one is the message that
  // explains why the answer cannot be used.
  return {};
}

Result<PluginRequest> designContextRequest(const Args& a) {
  // Each optional argument is copied only when it holds a usable value; an absent or empty one is
  // left out so the plugin applies its own default.
  PluginRequest r;
  // The ids go in the request's own list rather than in params, and checkDesignContext later
  // compares the returned roots against this list.
  r.nodeIds = a.strings("nodeIds");
  // A depth of zero or less is dropped rather than sent. Example: depth 0 adds no depth key, while
  // depth 3 sends 3.
  if (auto depth = a.num("depth"); depth && *depth > 0) r.params["depth"] = *depth;
  // An empty detail string is treated the same as a missing one.
  if (auto detail = a.str("detail"); detail && !detail->empty()) r.params["detail"] = *detail;
  // The argument is snake case for the agent, camel case on the wire.
  if (auto dedupe = a.boolean("dedupe_components")) r.params["dedupeComponents"] = *dedupe;
  // The base ID is normalised before it is sent. An empty base is skipped, which also keeps
  // checkDesignContext's diffAgainst check from running.
  if (auto base = a.str("diffAgainst"); base && !base->empty())
    r.params["diffAgainst"] = validate::normalizeNodeID(*base);
  // The flag is sent only when it is true; false and absent both leave it out.
  if (a.boolean("includeReactions").value_or(false)) r.params["includeReactions"] = true;
  return r;
}

}  // namespace

// Every entry in this group is marked readOnlyTool. Only get_design_context builds its request
// with a function from this file and checks the plugin's answer. The other tools use shared
// request helpers, or declare no params and no shape.
void registerDocumentReadTools(mcp::Server& server, coord::Node& node) {
  addTools(server, node, {
    {
      .name = "get_document",
      .description = R"(Get the full node tree of the current page (not the whole file — only the active page). Returns all nodes recursively and can be very large. Prefer get_design_context for exploration or when token efficiency matters. bounds.x/y are parent-relative (add parent origins for page coords); width/height are true sizes.)",
      .annotations = readOnlyTool(),
    },
    {
      .name = "get_pages",
      .description = R"(List all pages in the document with their IDs and names. Lightweight alternative to get_document.)",
      .annotations = readOnlyTool(),
    },
    {
      .name = "get_metadata",
      .description = R"(Get metadata about the current Figma document: file name, pages, current page)",
      .annotations = readOnlyTool(),
    },
    {
      .name = "get_selection",
      .description = R"(Get the nodes currently selected in Figma. Returns an empty array if nothing is selected. Use get_design_context or get_node to retrieve deeper detail about a specific node by ID.)",
      .annotations = readOnlyTool(),
    },
    {
      .name = "get_node",
      .description = R"(Get a single node by ID with full detail. Use get_nodes_info to fetch multiple nodes in one round-trip instead of calling this repeatedly. Node ID must be colon format e.g. '4029:12345', never hyphens. bounds.x/y are parent-relative (add parent origins for page coords); width/height are true sizes.)",
      .params = {{"nodeId", nodeIdParam().required()}},
      .annotations = readOnlyTool(),
      .shape = request(oneId("nodeId")),
    },
    {
      .name = "get_nodes_info",
      .description = R"(Get full details for multiple nodes by ID in one round-trip. Prefer this over calling get_node repeatedly when you need several nodes. bounds.x/y are parent-relative (add parent origins for page coords); width/height are true sizes.)",
      .params = {{"nodeIds", nodeIdsParam("List of node IDs in colon format e.g. ['4029:12345', '4029:67890']").required()}},
      .annotations = readOnlyTool(),
      .shape = request(idList("nodeIds")),
    },
    {
      .name = "get_design_context",
      .description = R"(Get a depth-limited, token-efficient tree of the given nodeIds, or else the current selection or page. Use this instead of get_document when exploring large files, and instead of get_node when a subtree only needs a summary. Supports detail levels (minimal/compact/full) and dedupe_components for pages heavy with repeated component instances; componentDefs follow the same detail and depth, so read a definition by its id for more. For several states of one screen, read the base normally and the rest with diffAgainst. bounds.x/y are parent-relative (add parent origins for page coords); width/height are true sizes.)",
      .params = {
          {"nodeIds", nodeIdsParam("Read these nodes as roots instead of the selection/page. Colon format e.g. ['4029:12345']")},
          {"depth", Prop::number("How many levels deep to traverse (default 2)")},
          {"detail", Prop::string("Property verbosity: minimal (id/name/type/bounds only), compact (default; +fills/strokes/opacity), full (everything)")},
          {"dedupe_components", Prop::boolean("When true, INSTANCE nodes are serialized compactly (mainComponentId + componentProperties + overrides array of differing text/nested content) and unique component definitions are collected once in a top-level componentDefs map. Highly token-efficient for screens with many repeated component instances.")},
          {"diffAgainst", Prop::string(R"(Base frame ID (colon format). Each requested root comes back as {diffBase, changes:[added|removed|changed]} against it, with only what differs, so the states of one screen cost a fraction of full reads. A root that shares under half of the base's top-level layers returns a normal read with diff:"unrelated" (a different screen).)")},
          {"includeReactions", Prop::boolean("Attach each node's prototype reactions as {trigger, actions:[{type, destinationId, navigation, url}]}")},
      },
      .annotations = readOnlyTool(),
      .shape = designContextRequest,
      .checkAnswer = checkDesignContext,
    },
    {
      .name = "search_nodes",
      .description = R"(Search for nodes by name substring and/or type within a subtree. Use this when you know (part of) the node name. Use scan_nodes_by_types when you want all nodes of a type regardless of name. bounds.x/y are parent-relative (add parent origins for page coords); width/height are true sizes.)",
      .params = {
          {"query", Prop::string("Name substring to match (case-insensitive)").required()},
          {"nodeId", nodeIdParam("Scope search to this subtree (default: current page), colon format e.g. '4029:12345'")},
          {"types", Prop::stringArray("Filter by Figma node type e.g. ['TEXT', 'FRAME', 'COMPONENT']")},
          {"limit", Prop::number("Maximum number of results (default 50)")},
      },
      .annotations = readOnlyTool(),
      .shape = request(noTargets(), {copy::unchanged("query"), copy::ifNonEmptyString("nodeId"),
                                     copy::ifNonEmptyArray("types"), copy::ifPositiveNumber("limit")}),
    },
    {
      .name = "scan_text_nodes",
      .description = R"(Scan all TEXT nodes in a subtree and return their content. Shorthand for scan_nodes_by_types with ['TEXT'] — use when you only need text copy from a component or frame. Capped at `limit` (default 200); when capped the response includes total and truncated:true so you know to narrow the scope.)",
      .params = {
          {"nodeId", nodeIdParam("Root node ID to scan from, colon format").required()},
          {"limit", Prop::number("Maximum number of text nodes to return (default 200)")},
      },
      .annotations = readOnlyTool(),
      .shape = request(noTargets(), {copy::stringOrEmpty("nodeId"), copy::ifPositiveNumber("limit")}),
    },
    {
      .name = "scan_nodes_by_types",
      .description = R"(Find all nodes of specific types in a subtree, regardless of name. Use search_nodes instead when you need to filter by name. Capped at `limit` (default 200); when capped the response includes total and truncated:true so you know to narrow the scope. bounds.x/y are parent-relative (add parent origins for page coords); width/height are true sizes.)",
      .params = {
          {"nodeId", nodeIdParam("Root node ID to scan from, colon format").required()},
          {"types", Prop::stringArray("Node types to find e.g. ['FRAME', 'COMPONENT', 'INSTANCE']").required()},
          {"limit", Prop::number("Maximum number of nodes to return (default 200)")},
      },
      .annotations = readOnlyTool(),
      .shape = request(noTargets(), {copy::stringOrEmpty("nodeId"), copy::arrayOrNull("types"),
                                     copy::ifPositiveNumber("limit")}),
    },
    {
      .name = "get_reactions",
      .description = R"(Get the prototype reactions defined on a node. Returns an array of reaction objects — each has a trigger (e.g. ON_CLICK, ON_HOVER, AFTER_TIMEOUT) and an actions array (navigate to node, open URL, go back, etc.). Use set_reactions to add or replace reactions, remove_reactions to delete them.)",
      .params = {{"nodeId", nodeIdParam().required()}},
      .annotations = readOnlyTool(),
      .shape = request(oneId("nodeId")),
    },
    {
      .name = "get_viewport",
      .description = R"(Get the current Figma viewport: scroll center, zoom level, and visible bounds.)",
      .annotations = readOnlyTool(),
    },
    {
      .name = "get_fonts",
      .description = R"(List all fonts used in the current page, sorted by usage frequency. Useful for understanding typography without scanning all text nodes.)",
      .annotations = readOnlyTool(),
    },
  });
}

}  // namespace vd::tools
