#pragma once
// The record of one design file's writes. The node hands every successful
// plugin call to its file's journal; what is recorded, and what the records
// are for (change sessions and their rollback), belongs to the layer that
// implements it and is injected by the program's start-up.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace vd::coord {

class ChangeJournal {
 public:
  virtual ~ChangeJournal() = default;
  // Called after every successful plugin call on the journal's file; the
  // journal decides itself whether the call is a write worth recording.
  virtual void record(const std::string& tool, const std::vector<std::string>& nodeIds,
                      const std::optional<Json>& data) = 0;
  // False for a tool whose calls record() would ignore: the node then does
  // not decode an answer it only passes on.
  virtual bool records(const std::string& /*tool*/) const { return true; }
};

// Makes the journal of a file the node has not journalled before.
using JournalFactory = std::function<std::shared_ptr<ChangeJournal>()>;

}  // namespace vd::coord
