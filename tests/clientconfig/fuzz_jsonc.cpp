// libFuzzer target: any input either fails to parse, or parses and prints
// back byte for byte; a parsed document converts to plain JSON or fails
// cleanly, and editing it keeps it parseable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "clientconfig/jsonc.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto doc = vd::jsonc::parse(input);
  if (!doc) return 0;
  if (vd::jsonc::print(*doc) != input) std::abort();
  (void)vd::jsonc::toJson(*doc);
  if (doc->root.kind == vd::jsonc::Kind::Object) {
    auto before = vd::jsonc::comments(*doc);
    // Removing a member the document already had takes the comment on its
    // line with it; a member added and removed again leaves every comment.
    const bool added = vd::jsonc::find(*doc, "/fuzz~1key") == nullptr;
    if (!vd::jsonc::add(*doc, "/fuzz~1key", vd::Json{{"a", 1}})) std::abort();
    if (!vd::jsonc::remove(*doc, "/fuzz~1key")) std::abort();
    auto again = vd::jsonc::parse(vd::jsonc::print(*doc));
    if (!again) std::abort();
    if (added && vd::jsonc::comments(*again).size() < before.size()) std::abort();
  }
  return 0;
}
