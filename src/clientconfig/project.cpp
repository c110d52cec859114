#include "clientconfig/project.hpp"

#include <fmt/format.h>

#include "util/fs.hpp"

namespace vd::clientconfig {
namespace {

namespace stdfs = std::filesystem;

// The real place of `p`: the longest ancestor that exists is resolved, the
// rest appended. A dangling link is followed to where it points. nullopt
// when not even the root of the volume resolves.
std::optional<stdfs::path> realPlace(const stdfs::path& p) {
  stdfs::path cur = p.lexically_normal();
  stdfs::path rest;
  while (true) {
    std::error_code ec;
    auto st = stdfs::symlink_status(cur, ec);
    if (!ec && stdfs::exists(st)) {
      auto real = stdfs::canonical(cur, ec);
      if (!ec) return (real / rest).lexically_normal();
      if (stdfs::is_symlink(st)) {
        // A dangling link: where it points decides where a write would land.
        auto dest = stdfs::read_symlink(cur, ec);
        if (!ec) {
          if (dest.is_relative()) dest = cur.parent_path() / dest;
          auto resolved = stdfs::weakly_canonical(dest, ec);
          if (!ec) return (resolved / rest).lexically_normal();
        }
      }
    }
    if (!cur.has_relative_path() || cur == cur.parent_path()) return std::nullopt;
    rest = rest.empty() ? cur.filename() : cur.filename() / rest;
    cur = cur.parent_path();
  }
}

}  // namespace

Status checkInsideProject(const stdfs::path& root, const stdfs::path& target) {
  std::error_code ec;
  auto realRoot = stdfs::canonical(root, ec);
  if (ec) return fs::fsError(ec, "").wrap("resolve project directory");
  auto real = realPlace(stdfs::absolute(target, ec));
  if (!real) return okStatus();
  auto rel = real->lexically_relative(realRoot);
  std::string r = rel.generic_string();
  if (rel.empty() || r == ".." || r.rfind("../", 0) == 0) {
    return Error(fmt::format("{} links outside the project; refusing to write", target.string()),
                 ErrorKind::Permission);
  }
  return okStatus();
}

}  // namespace vd::clientconfig
