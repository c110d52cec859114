// Stamped by the build (build.mjs): the plugin's version, from the CMake
// project version, so the update notice compares the right numbers.
declare const __VD_VERSION__: string;
// Tests only: the plugin folder's absolute path (set by build.mjs --tests).
declare const __VD_PLUGIN_ROOT__: string;
