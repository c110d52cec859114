#pragma once
// The workflow tests' plugin: the shared fake link.
#include "support/fake_plugin_link.hpp"

namespace vd::workflow::testing {

using SentRequest = vd::testing::SentRequest;
using FakePlugin = vd::testing::FakePluginLink;

}  // namespace vd::workflow::testing
