/*
 * Builds the arguments for a show_preview call, a six-node flow plus two groups of cards, and runs
 * that call against a FakePlugin that answers for seven node ids. writeSamplePage points the temp
 * root at the caller's folder, so the page is written there. It attaches the plugin link before
 * calling executeShowPreview and resets both roots and link afterwards. Only then does it read the
 * page path out of the tool's JSON result.
 */
#pragma once
// A sample preview page: a small settings flow with screenshots, a sheet, a
// state, an external destination, back, skip and inferred edges, badges and
// two rows of cards. Used by the browser tests and scripts/preview-screenshot.sh.
#include <filesystem>
#include <string>

#include "fixtures.hpp"
#include "preview/opener.hpp"
#include "preview/preview_tool.hpp"
#include "util/fs.hpp"

namespace vd::preview::testing {

// Edges refer to nodes by "id", while each "nodeId" must match a key registered on the plugin in
// writeSamplePage; the dark, confirm and help nodes have no nodeId.
inline Json sampleFlowArgs(const std::string& title) {
  Json nodes = Json::array({
      {{"id", "home"}, {"label", "Home"}, {"nodeId", "10:1"}},
      {{"id", "settings"}, {"label", "Settings"}, {"nodeId", "10:2"}, {"badge", "CHANGED"}},
      {{"id", "profile"}, {"label", "Edit profile"}, {"kind", "overlay"}, {"nodeId", "10:3"}, {"badge", "NEW"}},
      {{"id", "dark"}, {"label", "Dark mode on"}, {"kind", "state"}, {"note", "toggle flips the theme"}},
      {{"id", "confirm"}, {"label", "Discard changes?"}, {"kind", "overlay"}, {"note", "shown when leaving dirty"}},
      {{"id", "help"}, {"label", "Help center"}, {"kind", "external"}},
  });
  // Two edges carry inferred: true and the last has no label, so the page has both kinds; profile
  // → confirm → settings leads back to an earlier node.
  Json edges = Json::array({
      {{"from", "home"}, {"to", "settings"}, {"label", "gear"}},
      {{"from", "settings"}, {"to", "profile"}, {"label", "avatar"}},
      {{"from", "settings"}, {"to", "dark"}, {"label", "appearance toggle"}, {"inferred", true}},
      {{"from", "profile"}, {"to", "confirm"}, {"label", "back with unsaved edits"}},
      {{"from", "confirm"}, {"to", "settings"}, {"label", "discard"}},
      {{"from", "home"}, {"to", "help"}, {"label", "?"}, {"inferred", true}},
      {{"from", "home"}, {"to", "confirm"}},
  });
  // Group items reuse 10:2 from the flow and add 11:4, 11:5, 12:1 and 12:2, each of which is
  // registered on the plugin; 11:5 is the one set up to fail.
  Json groups = Json::array({
      {{"label", "States"},
       {"items", {{{"nodeId", "10:2"}, {"caption", "1 · settings"}, {"note", "base state"}},
                  {{"nodeId", "11:4"}, {"caption", "2 · settings, dark"}, {"note", "diff: theme switch on"}},
                  {{"nodeId", "11:5"}, {"caption", "3 · confirm-unsaved"}}}}},
      {{"label", "Component sets"},
       {"items", {{{"nodeId", "12:1"}, {"caption", "Toggle"}}, {{"nodeId", "12:2"}, {"caption", "List row"}}}}},
  });
  // The caller renders the page from the returned path, so "open" is passed as false.
  return {{"title", title},
          {"question", "Build these 4 states and 2 component sets?"},
          {"stack", "Target: Vue 3 · Tailwind 4 · src/components"},
          {"flow", {{"nodes", nodes}, {"edges", edges}}},
          {"groups", groups},
          {"open", false}};
}

// Writes the sample page under `tempRoot` through show_preview with a fake
// plugin; returns the page's path ("" on failure). One screenshot fails, to
// show how failures look.
inline std::string writeSamplePage(const std::filesystem::path& tempRoot, const std::string& title) {
  // Only the entry for 11:5 carries a non-empty message, which makes it the single screenshot that
  // fails.
  auto plugin = std::make_shared<FakePlugin>();
  plugin->nodes["10:1"] = {390, 844, 1, ""};
  plugin->nodes["10:2"] = {390, 844, 1, ""};
  plugin->nodes["10:3"] = {390, 520, 1, ""};
  plugin->nodes["11:4"] = {390, 844, 1, ""};
  plugin->nodes["11:5"] = {390, 844, 1, "export timed out"};
  plugin->nodes["12:1"] = {320, 120, 1, ""};
  plugin->nodes["12:2"] = {360, 72, 1, ""};
  coord::Node node{"127.0.0.1", 0, "1.9.0"};
  node.setLinkForTesting(plugin);
  auto roots = fs::realRoots();
  // If the real roots can't be found, every root falls back to tempRoot; either way temp is then
  // forced to tempRoot, so the page lands under the caller's folder.
  fs::Roots r = roots ? *roots : fs::Roots{tempRoot, tempRoot, tempRoot, tempRoot};
  r.temp = tempRoot;
  fs::overrideRoots(r);
  // The tool call runs with "file-1" stored under kFileIDKey.
  auto ctx = Context::withValue(Context::background(), kFileIDKey, "file-1");
  auto result = executeShowPreview(ctx, node, sampleFlowArgs(title));
  // Roots and link are reset before the result is inspected, so an error return does not leave
  // them overridden for later code.
  fs::overrideRoots(std::nullopt);
  node.setLinkForTesting(nullptr);
  // An error result or text that does not parse both yield the empty string, which the caller
  // treats as failure.
  if (result.isError) return {};
  auto out = json::parse(result.firstText());
  return out ? (*out)["path"].get<std::string>() : std::string();
}

}  // namespace vd::preview::testing
