// Placeholder: the real Vellumdock Figma plugin is a separate component that
// is not built in this repository yet. Releases carry this folder so that the
// upgrade path (download, verify, unpack, version.txt) is exercised end to end.
figma.notify("Vellumdock plugin placeholder: the real plugin is not part of this release.");
figma.closePlugin();
