#pragma once
// Tells the agent, once per process, that the program or a connected plugin
// is older than the latest release, or that the former name's installation
// still needs moving: one extra text item on the first successful result.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/messages.hpp"
#include "mcp/types.hpp"
#include "util/context.hpp"
#include "util/result.hpp"

namespace vd::coord {
class Node;
}

namespace vd::release {

class UpdateNotice {
 public:
  using LatestLookup = std::function<Result<std::string>(const ContextPtr&)>;
  using FileLister = std::function<Result<std::vector<bridge::FileInfo>>(const ContextPtr&)>;

  UpdateNotice(std::string version, coord::Node& node, std::string command, bool legacy);
  // For tests: the release look-up and the file list come from the caller.
  UpdateNotice(std::string version, FileLister files, std::string command, bool legacy, LatestLookup lookup);

  // The one-time release look-up (2-second limit).
  void fetch(const ContextPtr& ctx);
  // Runs Fetch on a thread of the notice's own, joined when the notice is
  // destroyed (cancel `ctx` first to cut the look-up short).
  void startFetch(const ContextPtr& ctx);
  mcp::ToolHandler Middleware(mcp::ToolHandler next);
  mcp::Middleware middleware();

  // (text, decided)
  std::pair<std::string, bool> note(const ContextPtr& ctx, const std::string& latest);

 private:
  std::string version_;
  FileLister files_;
  std::string command_;
  bool legacy_;
  LatestLookup lookup_;
  std::mutex latestMu_;
  std::optional<std::string> latest_;
  std::atomic<bool> published_{false};
  std::atomic<bool> done_{false};
  // Last: joined before the members it reads are destroyed.
  std::jthread fetcher_;
};

std::string stalePlugin(const std::vector<bridge::FileInfo>& files, const std::string& latest);

}  // namespace vd::release
