// The globals Figma's sandbox gives the main thread, for main-thread modules
// that tests import directly (the plugin typings' own global file would clash
// with Node's types over fetch and console).
declare const figma: PluginAPI;
declare const __html__: string;
// The MCP SDK's client types name the DOM's HeadersInit, which Node's own
// types declare only inside undici-types.
type HeadersInit = import('undici-types').HeadersInit;
