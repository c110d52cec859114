#pragma once
// Which tool calls the change journal records, and which of them name the
// object they created.
#include <optional>
#include <string_view>

#include "workflow/session.hpp"

namespace vd::workflow {

// The write tools that are journalled (apply_ops journals its operations one
// by one; read tools and plugin-only requests such as save_version are not).
bool isJournaledWriteTool(std::string_view tool);

// The kind of object a tool's result names as created (its `id`); nullopt for
// tools whose entries are modifications.
std::optional<ChangeKind> createdKindByTool(std::string_view tool);

}  // namespace vd::workflow
