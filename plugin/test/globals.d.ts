// The globals Figma's sandbox gives the main thread, for main-thread modules
// that tests import directly (the plugin typings' own global file would clash
// with Node's types over fetch and console).
declare const figma: PluginAPI;
declare const __html__: string;
