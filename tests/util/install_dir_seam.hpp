#pragma once
// Test seam of the folder installer (defined in src/util/install_dir.cpp):
// every rename InstallDir makes goes through this function, so a test can
// make one fail in the middle of a swap. nullptr restores ::rename.
namespace vd::fs {
using RenameFn = int (*)(const char* from, const char* to);
void setInstallDirRenameForTesting(RenameFn fn);
}  // namespace vd::fs
