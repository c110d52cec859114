#pragma once
// The simulator's in-memory design document: a tree of nodes with property
// bags, pages under one document node, colon-form IDs ("1:2") and plugin data.
// Not thread-safe: the Plugin runs every operation under its own lock.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::sim {

struct Node {
  std::string id;
  std::string type;  // DOCUMENT, PAGE, FRAME, RECTANGLE, TEXT, SECTION, ...
  std::string name;
  std::string parentId;
  std::vector<std::string> children;
  // Everything else: x, y, width, height, fills, characters, fontSize, ...
  Json props = Json::object();
  std::map<std::string, std::string> pluginData;
};

class Document {
 public:
  explicit Document(std::string fileName = "Simulated file");

  // A document with two pages, a frame holding a rectangle and a text on the
  // first page: enough for reading tools to find something.
  static Document sample(std::string fileName = "Simulated file");

  const std::string& fileName() const { return fileName_; }
  const std::string& rootId() const { return rootId_; }
  const std::vector<std::string>& pages() const;
  const std::string& currentPage() const { return currentPage_; }
  void setCurrentPage(const std::string& pageId) { currentPage_ = pageId; }

  Node* find(const std::string& id);
  const Node* find(const std::string& id) const;
  // The node or the plugin's error "Node not found: <id>".
  Result<Node*> require(const std::string& id);

  Node& addPage(const std::string& name);
  // Creates a node under `parentId` (empty: the current page).
  Result<Node*> create(const std::string& type, const std::string& parentId, const std::string& name,
                       Json props = Json::object());
  // The same with a given ID, for documents loaded from a description (the
  // ID must be unused). IDs the document makes later skip the taken ones.
  Result<Node*> addPageWithId(const std::string& id, const std::string& name);
  Result<Node*> createWithId(const std::string& id, const std::string& type, const std::string& parentId,
                             const std::string& name, Json props = Json::object());
  // Removes the node and its subtree; the document and pages cannot be removed
  // this way.
  Status remove(const std::string& id);
  // Removes a page and everything on it; the last page cannot be removed.
  // When the current page goes, the first remaining page becomes current.
  Status removePage(const std::string& pageId);
  size_t size() const { return nodes_.size(); }

  // The node as the plugin describes it: id, name, type, bounds, its
  // properties and, down to `depth` levels (-1: all), its children.
  Json describe(const std::string& id, int depth = -1) const;

 private:
  std::string nextId(bool page);
  // The parent a new node goes under (empty: the current page), or why not.
  Result<Node*> parentFor(const std::string& parentId, const std::string& type);

  std::string fileName_;
  std::string rootId_ = "0:0";
  std::string currentPage_;
  std::map<std::string, Node> nodes_;
  int pageSeq_ = 0;
  int nodeSeq_ = 1;
};

std::string notFoundMessage(const std::string& id);

}  // namespace vd::sim
