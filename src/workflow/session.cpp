#include "workflow/session.hpp"

namespace vd::workflow {

void SessionManager::Record(const std::string&, const std::vector<std::string>&,
                            const std::optional<Json>&) {}

}  // namespace vd::workflow
