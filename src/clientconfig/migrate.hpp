#pragma once
// Moving user-scope configurations and skills of the former program name
// (loom-ink, before that quill-post) over to vellumdock in one pass.
#include "clientconfig/clientconfig.hpp"

namespace vd::clientconfig {

// Rewrites every user configuration whose entry still carries a former name
// and installs the skill where a legacy skill sits. Project files are left
// to `update` and `setup`.
UpdateOutcome migrateUser();

}  // namespace vd::clientconfig
