#pragma once
// Tool definitions. Every tool, wherever it lives, is one definition: its
// name, the description the agent reads, its parameters, its annotations and
// the rule that turns its arguments into one plugin request. Most tools share
// a few request shapes (no parameters; targets plus copied parameters; the
// whole arguments forwarded), built here from small named pieces; the tools
// that do more (files, exports, preview, workflow) bring a handler of their
// own.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "coord/node.hpp"
#include "mcp/schema.hpp"
#include "mcp/server.hpp"
#include "mcp/types.hpp"
#include "tools/framework.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::tools {

// One plugin request: the target node IDs and the parameter object.
struct PluginRequest {
  std::vector<std::string> nodeIds;
  Json params = Json::object();
};

// Turns a call's arguments into a request, or refuses the call (the error's
// message is the agent's text; nothing is sent).
using RequestShaper = std::function<Result<PluginRequest>(const Args&)>;

// Looks at a successful answer's data (null when absent) next to the request
// that was sent; a non-empty text refuses the answer with that text.
using AnswerCheck = std::function<std::string(const PluginRequest& sent, const Json& data)>;

using Params = mcp::Props;

// Whether node IDs are passed through normalizeNodeID (12-34 -> 12:34) here,
// before the send path does the same for the targets.
enum class Ids { AsGiven, Normalised };

// Where a request's targets come from.
using Targets = std::function<std::vector<std::string>(const Args&)>;
Targets noTargets();
// The string elements of an array argument, in order; others are dropped.
Targets idList(std::string key, Ids ids = Ids::AsGiven);
// One target: the argument if it is a string, else "".
Targets oneId(std::string key, Ids ids = Ids::AsGiven);
// One target when the argument is a non-empty string, else none.
Targets optionalId(std::string key, Ids ids = Ids::AsGiven);

// One parameter taken (or not) from the arguments.
using Copy = std::function<void(const Args&, Json& params)>;
namespace copy {
Copy ifString(std::string key, Ids ids = Ids::AsGiven);
Copy ifNonEmptyString(std::string key, Ids ids = Ids::AsGiven);
Copy ifNumber(std::string key);
Copy ifPositiveNumber(std::string key);
Copy ifBoolean(std::string key);
Copy ifTrue(std::string key);
Copy ifObject(std::string key);
Copy ifNonEmptyArray(std::string key);
// Always sent, with the stated fallback when the argument has another kind.
Copy stringOrEmpty(std::string key, Ids ids = Ids::AsGiven);
Copy numberOrZero(std::string key);
Copy booleanOrFalse(std::string key);
Copy arrayOrNull(std::string key);
// Always sent as it came; null when absent.
Copy unchanged(std::string key);
// Sent as it came whenever the key exists (null included).
Copy whenPresent(std::string key);
// Sent as it came when the key exists and is not null.
Copy whenNotNull(std::string key);
}  // namespace copy

// Targets plus the listed parameters.
RequestShaper request(Targets targets, std::vector<Copy> copies = {});
// Targets plus the argument object itself as the parameters.
RequestShaper wholeArguments(Targets targets);

// Tool annotations, all four hints on every tool. Nothing in the catalogue
// reaches beyond the connected design file and the local machine, so
// openWorldHint is always false. Read tools are idempotent and not destructive.
mcp::ToolAnnotations readOnlyTool();
struct WriteHints {
  // Overwrites, replaces or deletes what exists (a value set on an existing
  // node, a rename, a move, a file written over); false only for tools that
  // only add.
  bool destructive = false;
  bool idempotent = false;  // repeating the same call changes nothing more
};
mcp::ToolAnnotations writeTool(WriteHints hints);

// Definitions are written with designated initializers that leave out what
// a tool does not need: every member has a default initializer, so GCC's
// -Wmissing-field-initializers has nothing to say about them.
struct ToolDef {
  std::string name{};
  std::string description{};
  Params params{};
  mcp::ToolAnnotations annotations{};
  RequestShaper shape{};  // unset: no targets, no parameters
  // Run the tool-parameter validation on the shaped request before sending.
  bool validate = false;
  AnswerCheck checkAnswer{};
  // A tool that does more than shape, send and render builds its own handler.
  std::function<mcp::ToolHandler(coord::Node&)> handler{};
};

// The handler of a tool without parameters: sends `tool` with no targets and
// no parameters and renders the answer.
mcp::ToolHandler makeHandler(coord::Node& node, std::string tool);

// The handler of a relayed tool: shape, validate when asked, send, check the
// answer when asked, render.
mcp::ToolHandler relayHandler(coord::Node& node, const ToolDef& def);

// The same without a worker (mcp::AsyncToolHandler), for a relayed tool
// whose answer is passed on unchecked.
mcp::AsyncToolHandler relayAsync(coord::Node& node, const ToolDef& def);

mcp::Tool toTool(coord::Node& node, ToolDef def);
void addTools(mcp::Server& server, coord::Node& node, std::vector<ToolDef> defs);

// Parameters that many tools share, with their usual descriptions.
mcp::Prop nodeIdParam(std::string description = "Node ID (colon format, e.g. 12:34)");
mcp::Prop nodeIdsParam(std::string description = "Node IDs (colon format, e.g. 12:34)");
mcp::Prop parentIdParam();  // "Parent node ID (colon format). Default: current page."

// The auto-layout parameters of create_frame (`creating`) and set_auto_layout,
// whose paddings and gap leave out the words "Auto-layout".
Params autoLayoutParams(bool creating);

// The enumerations of the text properties.
extern const std::vector<std::string> kTextAutoResize;
extern const std::vector<std::string> kTextTruncation;
extern const std::vector<std::string> kLineHeightUnits;
extern const std::vector<std::string> kLetterSpacingUnits;
extern const std::vector<std::string> kTextAlignHorizontal;
extern const std::vector<std::string> kTextAlignVertical;
extern const std::vector<std::string> kTextCases;
extern const std::vector<std::string> kTextDecorations;

}  // namespace vd::tools
