/*
 * Builds a zip, or a gzip-compressed pax tar, entirely in memory from a list of entries, for tests
 * that need archive bytes. libarchive writes the entries in order and a write callback appends
 * each block to the returned string.
 */
#pragma once
// Builds zip and tar.gz archives in memory for tests.
#include <archive.h>
#include <archive_entry.h>

#include <string>
#include <vector>

namespace vd::testing {

struct ArchiveEntry {
  std::string name;
  std::string data;
  // Entries default to regular files.
  enum Kind { File, Dir, Symlink } kind = File;
  // Read only for symlink entries.
  std::string linkTarget{};  // defaulted: entries are brace-initialised without it
};

inline std::string buildArchive(const std::vector<ArchiveEntry>& entries, bool zip) {
  std::string out;
  archive* a = archive_write_new();
  if (zip) {
    archive_write_set_format_zip(a);
  } else {
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
  }
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* user, const void* buf, size_t len) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(buf), len);
        return static_cast<la_ssize_t>(len);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* en = archive_entry_new();
    archive_entry_set_pathname(en, e.name.c_str());
    if (e.kind == ArchiveEntry::Dir) {
      archive_entry_set_filetype(en, AE_IFDIR);
      archive_entry_set_perm(en, 0755);
    } else if (e.kind == ArchiveEntry::Symlink) {
      archive_entry_set_filetype(en, AE_IFLNK);
      archive_entry_set_symlink(en, e.linkTarget.c_str());
      archive_entry_set_perm(en, 0777);
    } else {
      archive_entry_set_filetype(en, AE_IFREG);
      archive_entry_set_perm(en, 0755);
      // Only regular files get a size, and their data is written only when non-empty.
      archive_entry_set_size(en, static_cast<la_int64_t>(e.data.size()));
    }
    archive_write_header(a, en);
    if (e.kind == ArchiveEntry::File && !e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(en);
  }
  // Closing finishes the archive, so the bytes in out are complete only after this call.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

inline std::string zipOf(const std::vector<ArchiveEntry>& e) { return buildArchive(e, true); }
inline std::string tarGzOf(const std::vector<ArchiveEntry>& e) { return buildArchive(e, false); }

}  // namespace vd::testing
