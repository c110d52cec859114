#pragma once
// Structural checks of design-plan calls: required fields, kinds, enumerations,
// node-ID formats, the status gates of each screen, and (on create) that the
// navigation inventory, expected coverage and screens line up row by row.
// Pure functions of the call's parameters; each returns "" when acceptable or
// the first failure's message. validateDesignPlanRPC (workflow_validators.hpp)
// is the entry point.
#include <string>
#include <vector>

#include "util/json.hpp"

namespace vd::validate {

// Enumerations of the plan record.
const std::vector<std::string>& designPlanCoverageStatuses();  // planned built wired verified
const std::vector<std::string>& designPlanCheckStatuses();     // pending pass fail waived
const std::vector<std::string>& designAuditCategories();       // layout ... accessibility
const std::vector<std::string>& designPlanActionOutcomes();    // screen ... terminal

// Value helpers. A null pointer stands for an absent key.
const Json* planField(const Json& object, const char* key);
bool isBlank(const Json* value);  // not a string, or empty once trimmed
std::string trimmedString(const Json* value);  // "" unless a string
bool hasNonEmptyString(const Json* value);  // an array holding a non-blank string
// The string elements of an array, trimmed and lower-cased, empties and
// duplicates dropped (first kept).
std::vector<std::string> normalizedStrings(const Json* value);
bool sameNormalizedStrings(const Json* a, const Json* b);
bool designValueContainsWaiver(const Json& value);
bool designPlanActionContractMatches(const Json& actual, const Json& expected);

std::string validateDesignPlanID(const Json& params, bool required);
std::string validateDesignSources(const Json* value, bool required);
std::string validateNavigationInventory(const Json* value, bool required);
std::string validateExpectedCoverage(const Json* value, bool required);
std::string validateDesignPlanScreens(const Json* value, bool creating);
std::string validateDesignPlanActions(const Json* value, const std::string& path, bool required,
                                      bool allowEvidence);
std::string validateNonEmptyStringArray(const Json& value, const std::string& path);
std::string validateNodeIDArray(const Json& value, const std::string& path);
std::string validateNodeIDMap(const Json& value, const std::string& path);
std::string validatePlanInventoryAlignment(const Json& params);

}  // namespace vd::validate
