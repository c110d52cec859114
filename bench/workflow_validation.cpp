// Cost of checking a create_design_plan call as plans grow: structure checks,
// the waiver search and the row-by-row alignment of inventory, coverage and
// screens.
#include <benchmark/benchmark.h>

#include <string>

#include "validate/workflow_validators.hpp"

namespace {

// Two actions for destination i. "next" leads to the following destination and wraps after the
// last: with n = 10 and i = 9, (9+1)%10 = 0 gives d0. "quit" ends the flow. Every screen target
// therefore exists.
vd::Json actionsFor(int i, int n) {
  vd::Json actions = vd::Json::array();
  actions.push_back({{"id", "next"}, {"label", "Next"}, {"outcome", "screen"},
                     {"destinationScreenId", "d" + std::to_string((i + 1) % n)}, {"trigger", "ON_CLICK"}});
  actions.push_back({{"id", "quit"}, {"label", "Quit"}, {"outcome", "terminal"}});
  return actions;
}

// n destinations, each with a navigation item, a coverage row and a screen.
vd::Json planOf(int n) {
  // The sources object has one entry for each of three source kinds.
  vd::Json plan = {{"name", "Bench"},
                   {"sources", {{"repository", {"r"}}, {"existingFigma", {"f"}}, {"requirements", {"q"}}}}};
  vd::Json nav = vd::Json::array(), coverage = vd::Json::array(), screens = vd::Json::array();
  // For each i, the navigation item, the coverage row and the screen share the id "d<i>" and the
  // route "/d/<i>"; i = 3 gives d3 and /d/3.
  for (int i = 0; i < n; ++i) {
    std::string id = "d" + std::to_string(i), route = "/d/" + std::to_string(i);
    nav.push_back({{"id", id}, {"label", id}, {"route", route}, {"permissions", {"admin", "editor"}}});
    coverage.push_back({{"id", id}, {"name", id}, {"route", route}, {"permissions", {"admin", "editor"}},
                        {"requiredStates", {"empty", "error"}}, {"breakpoints", {1440, 390}},
                        {"requiredActions", actionsFor(i, n)}});
    // Screens differ from coverage rows: the permission is spelled "Admin", a third state
    // "loading" is listed and stateFrames is empty. Any message fails the run, so
    // validateDesignPlanRPC must accept these differences.
    screens.push_back({{"id", id}, {"name", id}, {"route", route}, {"permissions", {"Admin", "editor"}},
                       {"requiredStates", {"empty", "error", "loading"}}, {"status", "planned"},
                       {"stateFrames", vd::Json::object()}, {"actions", actionsFor(i, n)}});
  }
  plan["navigationInventory"] = nav;
  plan["expectedCoverage"] = coverage;
  plan["screens"] = screens;
  return plan;
}

// The plan is built once, outside the timed loop. state.range(0) sets the number of destinations.
void BM_ValidateCreateDesignPlan(benchmark::State& state) {
  vd::Json plan = planOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto msg = vd::validate::validateDesignPlanRPC("create_design_plan", plan);
    // A non-empty message means the plan was rejected; the run is marked failed with that text.
    if (!msg.empty()) state.SkipWithError(msg.c_str());
    benchmark::DoNotOptimize(msg);
  }
  state.SetComplexityN(state.range(0));
}
// Runs with 10, 100 and 1000 destinations and fits a complexity curve against N taken from the
// same argument.
BENCHMARK(BM_ValidateCreateDesignPlan)->Arg(10)->Arg(100)->Arg(1000)->Complexity();

}  // namespace
BENCHMARK_MAIN();
