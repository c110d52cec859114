// The create-time check that navigation inventory, expected coverage and
// screens describe the same destinations row by row.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "util/json.hpp"
#include "validate/design_plan_validation.hpp"

namespace vd::validate {
namespace {

// Rows by trimmed ID; a later row with the same ID replaces an earlier one.
// `order` keeps the IDs in the order they first appear.
struct RowIndex {
  // Holds pointers into the caller's Json arrays, so an index is usable only while those arrays
  // live unchanged.
  std::map<std::string, const Json*> byId;
  std::vector<std::string> order;

  const Json* find(const std::string& id) const {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
  }
};

RowIndex indexRows(const Json* rows) {
  RowIndex index;
  if (!rows || !rows->is_array()) return index;
  for (const auto& row : *rows) {
    // Non-object rows and rows whose id is missing, not a string or blank are skipped, so they
    // take part in no alignment check.
    if (!row.is_object() || isBlank(planField(row, "id"))) continue;
    std::string id = trimmedString(planField(row, "id"));
    // With duplicate IDs, order keeps the first position but byId ends on the last row. For
    // example, rows a, b, a2 give order [a, b], and a maps to a2.
    if (!index.byId.count(id)) index.order.push_back(id);
    index.byId[id] = &row;
  }
  return index;
}

std::string field(const Json& row, const char* key) { return trimmedString(planField(row, key)); }

// A coverage row's destination falls back to its route.
std::string destinationOf(const Json& row) {
  const Json* d = planField(row, "destination");
  // An empty destination string falls back to route, but a whitespace-only one does not: it trims
  // to "" and is returned as "".
  if (d && d->is_string() && !d->get_ref<const std::string&>().empty()) return field(row, "destination");
  return field(row, "route");
}

std::string formatWidth(double w) {
  std::string out;
  json::appendNumber(out, w);
  return out;
}

// The navigation item that a coverage row and its screen stand for must agree
// with both on route, menu, destination and permissions.
std::string checkNavigationMatch(const Json& nav, const std::string& navId, const Json& row,
                                 const Json& screen, const std::string& c) {
  for (const char* f : {"route", "menu"}) {
    std::string want = field(nav, f);
    // A blank navigation field imposes nothing. Only the fields the inventory sets must be
    // repeated by both the coverage row and the screen.
    if (want.empty()) continue;
    if (field(row, f) != want)
      return fmt::format("navigationInventory id {} {} must match expectedCoverage row {}", navId, f, c);
    if (field(screen, f) != want)
      return fmt::format("navigationInventory id {} {} must match screens row {}", navId, f, c);
  }
  if (std::string want = field(nav, "destination"); !want.empty()) {
    if (destinationOf(row) != want)
      return fmt::format("navigationInventory id {} destination must match expectedCoverage row {}",
                         navId, c);
    if (destinationOf(screen) != want)
      return fmt::format("navigationInventory id {} destination must match screens row {}", navId, c);
  }
  const Json* perms = planField(nav, "permissions");
  // Empty or absent navigation permissions impose nothing. Otherwise both sides must equal them
  // after trimming, lower-casing and dropping duplicates, so ["Admin", "admin "] matches
  // ["admin"].
  if (!normalizedStrings(perms).empty()) {
    if (!sameNormalizedStrings(perms, planField(row, "permissions")))
      return fmt::format("navigationInventory id {} permissions must match expectedCoverage row {}",
                         navId, c);
    if (!sameNormalizedStrings(perms, planField(screen, "permissions")))
      return fmt::format("navigationInventory id {} permissions must match screens row {}", navId, c);
  }
  return {};
}

// A screen without numeric breakpoints is treated as covering 1440, 834 and 390. Non-numeric
// entries are ignored.
std::vector<double> screenWidths(const Json& screen) {
  std::vector<double> widths;
  if (const Json* bp = planField(screen, "breakpoints"); bp && bp->is_array())
    for (const auto& w : *bp)
      if (w.is_number()) widths.push_back(w.get<double>());
  if (widths.empty()) widths = {1440, 834, 390};
  return widths;
}

std::string checkCoverageMatchesScreen(const Json& row, const Json& screen, const std::string& c) {
  for (const char* f : {"route", "destination", "menu"}) {
    std::string want = field(row, f);
    if (!want.empty() && field(screen, f) != want)
      return fmt::format("expectedCoverage id {} {} must match screens", c, f);
  }
  // Permissions are compared even when the row has none, so a row without permissions requires a
  // screen whose normalized permissions are also empty.
  if (!sameNormalizedStrings(planField(row, "permissions"), planField(screen, "permissions")))
    return fmt::format("expectedCoverage id {} permissions must match screens", c);

  // This is a subset check: the screen may list extra states, but it must hold every normalized
  // state the row requires.
  auto screenStates = normalizedStrings(planField(screen, "requiredStates"));
  for (const auto& state : normalizedStrings(planField(row, "requiredStates")))
    if (std::find(screenStates.begin(), screenStates.end(), state) == screenStates.end())
      return fmt::format("expectedCoverage id {} required state {} is missing from screens.requiredStates",
                         c, state);

  auto widths = screenWidths(screen);
  if (const Json* bp = planField(row, "breakpoints"); bp && bp->is_array())
    for (const auto& w : *bp) {
      // A non-numeric row breakpoint is looked up as 0. It matches only if the screen lists 0, and
      // otherwise the message reports breakpoint 0.
      double width = w.is_number() ? w.get<double>() : 0;
      if (std::find(widths.begin(), widths.end(), width) == widths.end())
        return fmt::format("expectedCoverage id {} breakpoint {} is missing from screens.breakpoints",
                           c, formatWidth(width));
    }
  return {};
}

// A screen carries exactly the actions its coverage row requires.
std::string checkActionsMatch(const Json& row, const Json& screen, const std::string& c) {
  // Actions are indexed by trimmed id, so actions without an id are ignored on both sides. For a
  // duplicated id, only the last row is compared.
  RowIndex required = indexRows(planField(row, "requiredActions"));
  RowIndex actual = indexRows(planField(screen, "actions"));
  for (const auto& id : required.order) {
    const Json* have = actual.find(id);
    if (!have)
      return fmt::format("expectedCoverage id {} required action {} is missing from screens.actions", c, id);
    if (!designPlanActionContractMatches(*have, *required.find(id)))
      return fmt::format("expectedCoverage id {} action {} must exactly match screens.actions", c, id);
  }
  // This second pass makes the match exact: a screen action that the row does not require fails,
  // even when every required action was found.
  for (const auto& id : actual.order)
    if (!required.find(id))
      return fmt::format("screens id {} action {} is missing from expectedCoverage.requiredActions", c, id);
  return {};
}

}  // namespace

// Returns the first failure in a fixed order. For each coverage row it checks the screen, the
// navigation link, the fields and the actions. It then checks for orphan screens, then action
// destinations, then unreferenced navigation items.
std::string validatePlanInventoryAlignment(const Json& params) {
  RowIndex navigation = indexRows(planField(params, "navigationInventory"));
  RowIndex coverage = indexRows(planField(params, "expectedCoverage"));
  RowIndex screens = indexRows(planField(params, "screens"));
  // Collects the navigation IDs reached from coverage rows; it is used after the loops to reject
  // navigation items that nothing references.
  std::set<std::string> referenced;

  for (const auto& c : coverage.order) {
    const Json& row = *coverage.find(c);
    // Screens are paired with coverage rows by equal trimmed id, not by position in the arrays.
    const Json* screen = screens.find(c);
    if (!screen) return fmt::format("expectedCoverage id {} must have a matching screens row", c);
    // Both sides must agree after trimming, which includes both being blank.
    std::string rowNav = field(row, "navigationId");
    if (rowNav != field(*screen, "navigationId"))
      return fmt::format("expectedCoverage id {} navigationId must match screens", c);

    // An explicit navigationId wins. Otherwise a navigation item whose id equals the coverage id
    // is linked implicitly. For example, coverage "home" with no navigationId uses navigation
    // "home" if it exists, and no item otherwise.
    std::string navId = !rowNav.empty() ? rowNav : (navigation.find(c) ? c : std::string());
    if (!navId.empty()) {
      const Json* nav = navigation.find(navId);
      // Reachable only through an explicit navigationId, since the implicit link is taken only
      // when the item exists.
      if (!nav) return fmt::format("expectedCoverage id {} references unknown navigationId {}", c, navId);
      referenced.insert(navId);
      if (auto msg = checkNavigationMatch(*nav, navId, row, *screen, c); !msg.empty()) return msg;
    }
    if (auto msg = checkCoverageMatchesScreen(row, *screen, c); !msg.empty()) return msg;
    if (auto msg = checkActionsMatch(row, *screen, c); !msg.empty()) return msg;
  }

  // Together with the first loop, this makes the coverage IDs and the screen IDs the same set.
  for (const auto& s : screens.order)
    if (!coverage.find(s))
      return fmt::format("screens id {} must have a matching expectedCoverage row", s);

  // Runs after every row is indexed, so an action may point at any covered screen, before or after
  // its own row.
  for (const auto& c : coverage.order) {
    const Json* actions = planField(*coverage.find(c), "requiredActions");
    if (!actions || !actions->is_array()) continue;
    for (const auto& action : *actions) {
      std::string dest = field(action, "destinationScreenId");
      if (!dest.empty() && !coverage.find(dest))
        return fmt::format("expectedCoverage id {} action {} references uncovered destinationScreenId {}",
                           c, field(action, "id"), dest);
    }
  }

  // The screen shares its row's navigationId, so a navigation item reached from a coverage row is
  // referenced by its screen too.
  for (const auto& n : navigation.order)
    if (!referenced.count(n))
      return fmt::format(
          "navigationInventory id {} must be referenced by at least one expectedCoverage and screens row",
          n);
  return {};
}

}  // namespace vd::validate
