// The messages that cross the plugin's two boundaries: the WebSocket to the
// leading vellumdock process (carried by the UI) and the postMessage channel
// between the UI iframe and the main thread.

/** A JSON value as the server sends and reads it. */
export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type JsonObject = { [key: string]: Json };

/** A request from the server: run the operation `type` on `nodeIds` with `params`. */
export interface BridgeRequest {
  type: string;
  requestId: string;
  nodeIds?: string[];
  params?: JsonObject;
}

/** The first message on every connection; again when the file's identity changes. */
export interface HelloMessage {
  type: 'hello';
  fileId: string;
  fileName: string;
  version: string;
  /** The per-user pairing secret the installer wrote into ui.html; absent in an unpaired build. */
  secret?: string;
}

export interface TelemetryPrefMessage {
  type: 'telemetry_pref';
  on: boolean;
}

/** A progress report keeps a long request alive on the server (each restarts its time-out). */
export interface ProgressMessage {
  type: string;
  requestId: string;
  progress: number;
  message: string;
}

/** Exactly one per request: `data` on success, a non-empty `error` on failure. */
export interface AnswerMessage {
  type: string;
  requestId: string;
  data?: Json;
  error?: string;
}

export type PluginToServer = HelloMessage | TelemetryPrefMessage | ProgressMessage | AnswerMessage;

export interface ServerInfoMessage {
  type: 'server_info';
  version: string;
  path: string;
}

export interface DiagnosticsChangedMessage {
  type: 'diagnostics_changed';
  on: boolean;
}

export interface TelemetryCall {
  tool: string;
  count: number;
  [key: string]: Json;
}

export interface TelemetryBatchMessage {
  type: 'telemetry';
  calls: Json[];
  errors: Json[];
  since: number;
}

/** What the UI does besides relaying, told to the main thread. */
export type UiEvent =
  | { event: 'ready' }
  | { event: 'open'; port: number; secret?: string }
  | { event: 'closed'; code: number; reason: string }
  | { event: 'telemetry-choice'; on: boolean };

/** What the main thread tells the UI besides the relayed messages. */
export type MainEvent =
  | { event: 'identity'; fileId: string; fileName: string; version: string }
  | { event: 'telemetry-choice'; on: boolean }
  | { event: 'error'; message: string }
  /**
   * Scan these ports instead of the leader's range. Only the end-to-end test
   * harness sends it (its vellumdock runs on free ports); the plugin never does.
   */
  | { event: 'ports'; ports: number[] };

/** UI → main thread. */
export type UiToMain = { bridge: Json } | { ui: UiEvent };
/** Main thread → UI. */
export type MainToUi = { bridge: PluginToServer } | { ui: MainEvent };

/** The leader's ports, scanned in order. */
export const FIRST_PORT = 21994;
export const LAST_PORT = 21998;
