/*
 * Builds and opens the show_preview page. executeShowPreview checks the arguments, parses a flow
 * or takes a Mermaid source, decodes the groups, and collects one export job per distinct design
 * node, up to kMaxPreviewShots. It then creates a fresh temporary folder and asks the plugin for
 * node sizes in one batch. Each job is exported as a PNG whose longer side is at most
 * kMaxPreviewEdge, and the outcome is kept per node ID. Cards and the flow layout both look shots
 * up by that ID, so a node used in both places is exported once. The rendered page is written as
 * index.html and its file URL is returned.
 */
#include "preview/preview_tool.hpp"

#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>

#include "preview/flow.hpp"
#include "preview/image_size.hpp"
#include "preview/layout.hpp"
#include "preview/opener.hpp"
#include "preview/output_file.hpp"
#include "preview/page.hpp"
#include "preview/screenshot.hpp"
#include "tools/framework.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "validate/validate.hpp"

namespace vd::preview {
namespace {

namespace stdfs = std::filesystem;
using mcp::ToolResult;

// One screenshot to export into the page folder.
struct PreviewJob {
  std::string nodeId;
  std::string name;  // file name relative to the page
};

// Jobs in order, one per design node: the first occurrence names the file.
class JobList {
 public:
  // A node ID already listed is ignored, so the name from its first occurrence wins.
  void add(const std::string& nodeId, std::string name) {
    if (std::any_of(jobs_.begin(), jobs_.end(), [&](const PreviewJob& j) { return j.nodeId == nodeId; })) return;
    jobs_.push_back({nodeId, std::move(name)});
  }
  const std::vector<PreviewJob>& jobs() const { return jobs_; }

 private:
  std::vector<PreviewJob> jobs_;
};

// Flow nodes are added before groups, so a node in both gets the flow's file name. Example: with
// 1:2 as flow node 0 and as group 0 item 1, the file is f-0.png, and the card finds it through the
// shots map by node ID.
Status collectJobs(const std::optional<PreviewFlow>& flow, std::vector<PreviewGroup>& groups, JobList& jobs) {
  if (flow) {
    for (size_t i = 0; i < flow->nodes.size(); ++i)
      if (!flow->nodes[i].nodeId.empty()) jobs.add(flow->nodes[i].nodeId, fmt::format("f-{}.png", i));
  }
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    for (size_t ii = 0; ii < groups[gi].items.size(); ++ii) {
      std::string& id = groups[gi].items[ii].nodeId;
      // Group IDs are normalized in place, so the later lookups in pageGroups use the same form
      // the job was stored under. A single invalid ID ends the call before anything is exported.
      id = validate::normalizeNodeID(id);
      if (!validate::isNodeID(id))
        return Error(fmt::format("invalid nodeId: {} \u2014 must use colon format e.g. 4029:12345", id),
                     ErrorKind::InvalidArgument);
      jobs.add(id, fmt::format("{}-{}.png", gi, ii));
    }
  }
  return {};
}

Result<stdfs::path> makePreviewDir() {
  auto roots = fs::roots();
  // Falls back to the system temporary directory when fs::roots fails.
  stdfs::path temp = roots ? roots->temp : stdfs::temp_directory_path();
  std::string tmpl = (temp / "vellumdock-preview-XXXXXX").string();
  // mkdtemp replaces XXXXXX in the buffer with a unique suffix and creates the folder, so every
  // call gets a new one.
  if (::mkdtemp(tmpl.data()) == nullptr) return fs::errnoError(errno, "mkdtemp " + tmpl);
  return stdfs::path(tmpl);
}

std::optional<double> positiveNumber(const Json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return std::nullopt;
  double v = it->get<double>();
  // Zero, negative, missing and non-numeric values all read as unknown.
  return v > 0 ? std::optional<double>(v) : std::nullopt;
}

// Records the bounds of every usable `context` entry; false when the request
// or the plugin failed.
bool askSizes(const ContextPtr& ctx, coord::Node& node, const std::vector<std::string>& ids,
              std::map<std::string, NodeBounds>& sizes) {
  Json params = {{"detail", "minimal"}, {"depth", 0}, {"dedupeComponents", false}, {"preview", true}};
  auto data = node.send(ctx, "get_design_context", ids, std::move(params));
  if (!data) return false;
  // Only a failed request returns false. A reply without a context array counts as success with no
  // sizes, and entries without a string id or without positive width and height are skipped.
  if (!data->is_object() || !data->contains("context") || !(*data)["context"].is_array()) return true;
  for (const Json& entry : (*data)["context"]) {
    if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) continue;
    std::string id = entry["id"].get<std::string>();
    const Json bounds = entry.value("bounds", Json());
    auto w = positiveNumber(bounds, "width"), h = positiveNumber(bounds, "height");
    if (!id.empty() && w && h) sizes[id] = {*w, *h};
  }
  return true;
}

// One export into the page folder, replaced by a smaller one when the
// plugin's file turns out larger than 480 pixels on its longer side.
PreviewShot exportPreviewShot(const ContextPtr& ctx, coord::Node& node, const PreviewJob& job, int index,
                              const stdfs::path& dir, double edge) {
  SaveItem item{job.nodeId, job.name, "PNG", 0, true};
  double scale = previewScale(edge);
  SaveResult r = saveScreenshotItem(ctx, node, item, index, dir, "PNG", scale);
  if (!r.success) return {{}, 0, 0, r.error};
  auto size = imageFileSize(r.outputPath);
  int larger = size ? std::max(size->w, size->h) : 0;
  // The plugin's bounds can be missing or differ from the file. Example: an unknown edge gives
  // scale 0.25; if the result is 1000 px wide, it is removed and exported again at 0.25 × 480 /
  // 1000 = 0.12.
  if (larger > kMaxPreviewEdge) {
    std::error_code ec;
    stdfs::remove(r.outputPath, ec);
    r = saveScreenshotItem(ctx, node, item, index, dir, "PNG", std::max(0.01, scale * kMaxPreviewEdge / larger));
    if (!r.success) return {{}, 0, 0, r.error};
    size = imageFileSize(r.outputPath);
  }
  // A file whose header cannot be read is a failed shot, so that the card and
  // the diagram both say so instead of one showing a broken image.
  if (!size) return {{}, 0, 0, "read " + job.name + ": " + size.error().message()};
  return PreviewShot{job.name, size->w, size->h, {}};
}

std::vector<PreviewPageGroup> pageGroups(const std::vector<PreviewGroup>& groups,
                                         const std::map<std::string, PreviewShot>& shots) {
  std::vector<PreviewPageGroup> out;
  for (const auto& g : groups) {
    PreviewPageGroup pg{g.label, {}};
    for (const auto& item : g.items) {
      PreviewCard card;
      // Copies the item's fields into the card's PreviewItem part. image and error stay empty when
      // no shot is recorded.
      static_cast<PreviewItem&>(card) = item;
      if (auto it = shots.find(item.nodeId); it != shots.end()) {
        // A failed shot leaves the image empty and carries its error, so the card shows the error
        // text.
        card.image = it->second.error.empty() ? it->second.name : "";
        card.error = it->second.error;
      }
      pg.cards.push_back(std::move(card));
    }
    out.push_back(std::move(pg));
  }
  return out;
}

FlowImages successfulImages(const std::map<std::string, PreviewShot>& shots) {
  FlowImages images;
  for (const auto& [id, shot] : shots)
    if (shot.error.empty()) images[id] = {shot.name, shot.w, shot.h};
  return images;
}

}  // namespace

double previewScale(double edge) {
  // An unknown size gives a quarter scale. Otherwise 480/edge is clamped to [0.01, 1]: 1920 →
  // 0.25, 200 → 1 (never enlarged), 100000 → 0.0048 → 0.01.
  if (edge <= 0) return 0.25;
  return std::max(0.01, std::min(1.0, kMaxPreviewEdge / edge));
}

std::map<std::string, NodeBounds> previewNodeSizes(const ContextPtr& ctx, coord::Node& node,
                                                   const std::vector<std::string>& ids) {
  std::map<std::string, NodeBounds> sizes;
  if (ids.empty()) return sizes;
  // The per-ID retry runs only for two or more IDs, since for one ID it would repeat the batch
  // request. With the retry, a node the batch could not size costs only its own entry.
  if (askSizes(ctx, node, ids, sizes) || ids.size() < 2) return sizes;
  for (const auto& id : ids) askSizes(ctx, node, {id}, sizes);
  return sizes;
}

ToolResult executeShowPreview(const ContextPtr& ctx, coord::Node& node, const Json& arguments) {
  tools::Args args(arguments);
  std::string title = args.strOr("title"), question = args.strOr("question");
  std::string mermaid = args.strOr("mermaid"), stack = args.strOr("stack");
  if (text::trim(title).empty() || text::trim(question).empty())
    return ToolResult::error("title and question are required");

  std::optional<PreviewFlow> flow;
  // An empty flow counts as absent, so flow and mermaid conflict only when the flow has content.
  if (const Json* raw = args.raw("flow"); raw && !isEmptyFlow(*raw)) {
    if (!text::trim(mermaid).empty()) return ToolResult::error("pass flow or mermaid, not both");
    auto parsed = parseFlow(*raw);
    if (!parsed) return ToolResult::error(parsed.error().message());
    flow = std::move(*parsed);
  }
  std::vector<PreviewGroup> groups;
  if (const Json* raw = args.raw("groups"); raw && !raw->is_null()) {
    auto decoded = decodeGroups(*raw);
    if (!decoded) return ToolResult::error("groups: " + decoded.error().message());
    groups = std::move(*decoded);
  }

  JobList jobs;
  if (auto s = collectJobs(flow, groups, jobs); !s) return ToolResult::error(s.error().message());
  if (jobs.jobs().size() > kMaxPreviewShots)
    return ToolResult::error(fmt::format("{} different nodes is more than one preview holds ({}); split it into "
                                         "several previews",
                                         jobs.jobs().size(), kMaxPreviewShots));

  auto dir = makePreviewDir();
  if (!dir) return ToolResult::error("preview dir: " + dir.error().message());

  std::vector<std::string> ids;
  for (const auto& j : jobs.jobs()) ids.push_back(j.nodeId);
  auto sizes = previewNodeSizes(ctx, node, ids);
  std::map<std::string, PreviewShot> shots;
  int failed = 0;
  for (size_t i = 0; i < jobs.jobs().size(); ++i) {
    const PreviewJob& job = jobs.jobs()[i];
    auto b = sizes.find(job.nodeId);
    // A node without bounds gets edge 0, which previewScale turns into 0.25.
    double edge = b == sizes.end() ? 0 : std::max(b->second.width, b->second.height);
    PreviewShot shot = exportPreviewShot(ctx, node, job, static_cast<int>(i), *dir, edge);
    if (!shot.error.empty()) ++failed;
    // Failed shots are stored too, so their cards can show the error; failed counts them for the
    // reply.
    shots[job.nodeId] = std::move(shot);
  }

  PreviewPage page;
  page.title = title;
  page.question = question;
  page.stack = cleanStack(stack);
  page.mermaid = mermaid;
  page.groups = pageGroups(groups, shots);
  if (flow) page.flow = layoutFlow(*flow, successfulImages(shots));

  auto html = renderPreviewPage(page);
  if (!html) return ToolResult::error("render preview: " + html.error().message());
  stdfs::path index = *dir / "index.html";
  if (auto written = writeNewFile(index, *html); !written)
    return ToolResult::error("write preview: " + written.error().message());

  std::string url = previewFileURL(index.string());
  if (args.boolean("open").value_or(true)) openPreview(url);

  OrderedJson out = OrderedJson::object();
  // The failed key is present only when at least one shot failed. OrderedJson keeps the keys in
  // insertion order.
  if (failed > 0) out["failed"] = failed;
  out["path"] = index.string();
  out["url"] = url;
  return tools::jsonResult(out);
}

}  // namespace vd::preview
