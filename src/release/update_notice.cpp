/*
 * Makes one background release look-up and adds its verdict to the first tool result that can
 * carry it. startFetch runs fetch on fetcher_. fetch waits while holdFetch keeps the gate closed,
 * then stores the latest version under latestMu_ and sets published_. The middleware does nothing
 * until published_ is set; it then builds the text with note and claims done_ with a
 * compare-exchange, so only one result across all threads gets the text.
 */
#include "release/update_notice.hpp"

#include "coord/node.hpp"
#include "release/upgrade.hpp"
#include "release/version.hpp"
#include "util/text.hpp"
#include "util/version.hpp"

namespace vd::release {

UpdateNotice::UpdateNotice(std::string version, coord::Node& node, std::string command, bool legacy)
    : UpdateNotice(std::move(version), [&node](const ContextPtr& ctx) { return node.files(ctx); },
                   std::move(command), legacy, [](const ContextPtr& ctx) { return latest(ctx); }) {}

UpdateNotice::UpdateNotice(std::string version, FileLister files, std::string command, bool legacy,
                           LatestLookup lookup)
    : version_(std::move(version)),
      files_(std::move(files)),
      command_(std::move(command)),
      legacy_(legacy),
      lookup_(std::move(lookup)) {}

void UpdateNotice::fetch(const ContextPtr& ctx) {
  if (dev(version_) || updateCheckOff()) return;
  // Waits for openFetch or cancellation; a cancelled context skips the look-up.
  awaitOpen(ctx);
  if (ctx->done()) return;
  auto [limited, cancel] = Context::withTimeout(ctx, std::chrono::seconds(2));
  auto latest = lookup_(limited);
  cancel();
  // A failed or timed-out look-up leaves published_ false, so no notice is ever added.
  if (!latest) return;
  std::lock_guard lk(latestMu_);
  latest_ = *latest;
  // The release store pairs with the middleware's acquire load, so latest_ is already set when
  // published_ reads true.
  published_.store(true, std::memory_order_release);
}

void UpdateNotice::startFetch(const ContextPtr& ctx) {
  // No look-up to make: no thread to start while the program starts.
  if (dev(version_) || updateCheckOff()) return;
  fetcher_ = std::jthread([this, ctx] { fetch(ctx); });
}

void UpdateNotice::holdFetch() {
  std::lock_guard lk(gateMu_);
  gateHeld_ = true;
}

void UpdateNotice::openFetch() {
  {
    std::lock_guard lk(gateMu_);
    gateHeld_ = false;
  }
  gateCv_.notify_all();
}

void UpdateNotice::awaitOpen(const ContextPtr& ctx) {
  // The callback takes gateMu_ before notifying, so the wake-up cannot land between the predicate
  // check and the wait.
  auto wake = ctx->onDone([this] {
    std::lock_guard lk(gateMu_);
    gateCv_.notify_all();
  });
  {
    std::unique_lock lk(gateMu_);
    gateCv_.wait(lk, [&] { return !gateHeld_ || ctx->done(); });
  }
  ctx->removeCallback(wake);
}

std::string stalePlugin(const std::vector<bridge::FileInfo>& files, const std::string& latest) {
  for (const auto& f : files) {
    // An empty version returns at once, before later files are checked, and dev plugins are
    // skipped. Example: versions 1.1.0 and 1.2.0 with latest 1.3.0 give "plugin 1.1.0".
    if (f.pluginVersion.empty()) return "older plugin";
    if (f.pluginVersion != "dev" && version::compare(f.pluginVersion, latest) < 0) return "plugin " + f.pluginVersion;
  }
  return {};
}

std::pair<std::string, bool> UpdateNotice::note(const ContextPtr& ctx, const std::string& latest) {
  std::vector<std::string> behind;
  if (!dev(version_) && version::compare(version_, latest) < 0) behind.push_back("CLI " + version_);
  // The result counts as decided with a legacy install, a failed listing, or at least one
  // connected file; with no files connected it stays undecided.
  bool decided = legacy_;
  auto files = files_(ctx);
  if (!files) {
    decided = true;
  } else {
    if (!files->empty()) decided = true;
    if (auto stale = stalePlugin(*files, latest); !stale.empty()) behind.push_back(stale);
  }
  std::vector<std::string> notes;
  if (!behind.empty()) {
    // Example: CLI 1.2.0 and plugin 1.1.0 behind 1.3.0 give "update available: CLI 1.2.0, plugin
    // 1.1.0, latest 1.3.0".
    notes.push_back("Vellumdock update available: " + text::join(behind, ", ") + ", latest " + latest +
                    ". Tell the user to run " + command_ +
                    " upgrade, then restart the Vellumdock plugin and this AI client.");
  }
  if (legacy_) {
    notes.push_back("Loom Ink is now Vellumdock. Tell the user to run " + command_ +
                    " upgrade once to finish the move: it moves the Figma plugin folder (Figma needs one "
                    "re-import) and renames this server in their AI client configs.");
  }
  return {text::join(notes, " "), decided};
}

mcp::ToolHandler UpdateNotice::Middleware(mcp::ToolHandler next) {
  return [this, next = std::move(next)](const ContextPtr& ctx, const mcp::ToolRequest& req) {
    mcp::ToolResult result = next(ctx, req);
    if (result.isError || done_.load() || !published_.load(std::memory_order_acquire)) return result;
    std::string latest;
    {
      std::lock_guard lk(latestMu_);
      latest = *latest_;
    }
    auto [text, decided] = note(ctx, latest);
    // With nothing to say and no plugin connected, done_ stays unset, so the next result is
    // checked again.
    if (text.empty() && !decided) return result;
    bool expected = false;
    // Only the call that flips done_ appends the text. A decided but empty text still sets done_,
    // so later calls stop checking.
    if (done_.compare_exchange_strong(expected, true) && !text.empty()) {
      result.content.push_back(mcp::Content::textItem(text));
    }
    return result;
  };
}

mcp::Middleware UpdateNotice::middleware() {
  return [this](mcp::ToolHandler next) { return Middleware(std::move(next)); };
}

}  // namespace vd::release
