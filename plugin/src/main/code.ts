// The plugin's main thread, in Figma's sandbox. It has the document API but no
// network: the UI iframe holds the WebSocket to vellumdock and relays each
// server message here as { bridge: message }; everything posted back as
// { bridge: message } goes to the server unchanged.
import type { HelloMessage, MainToUi, PluginToServer, UiEvent } from '../shared/protocol';
import { Dispatcher, isRequest } from './dispatch';
import { fileId, fileName, setTelemetryChoice, telemetryChoice } from './identity';
import { opTable } from './ops/index';

const VERSION = __VD_VERSION__;
/** How often the file name is compared with the one last said in the hello. */
const IDENTITY_CHECK_MS = 5000;

function post(msg: MainToUi): void {
  figma.ui.postMessage(msg);
}

function toServer(msg: PluginToServer): void {
  post({ bridge: msg });
}

const dispatcher = new Dispatcher(opTable(), toServer);
let connected = false;
let secret: string | undefined;
let saidName = '';

function hello(): void {
  const msg: HelloMessage = { type: 'hello', fileId: fileId(), fileName: fileName(), version: VERSION };
  if (secret) msg.secret = secret;
  saidName = msg.fileName;
  toServer(msg);
  post({ ui: { event: 'identity', fileId: msg.fileId, fileName: msg.fileName, version: VERSION } });
}

/** Shows the choice in the UI and, when `tell` and connected, tells the server. */
async function sendTelemetryChoice(tell = true): Promise<void> {
  const on = await telemetryChoice();
  if (tell && connected) toServer({ type: 'telemetry_pref', on });
  post({ ui: { event: 'telemetry-choice', on } });
}

async function onUiEvent(ev: UiEvent): Promise<void> {
  switch (ev.event) {
    case 'ready':
      post({ ui: { event: 'identity', fileId: fileId(), fileName: fileName(), version: VERSION } });
      await sendTelemetryChoice(false);
      return;
    case 'open':
      connected = true;
      secret = ev.secret;
      hello();
      await sendTelemetryChoice();
      return;
    case 'closed':
      connected = false;
      return;
    case 'telemetry-choice':
      await setTelemetryChoice(ev.on === true);
      await sendTelemetryChoice();
      return;
  }
}

async function onServerMessage(msg: unknown): Promise<void> {
  if (isRequest(msg)) {
    await dispatcher.run(msg);
    return;
  }
  if (!msg || typeof msg !== 'object') return;
  const m = msg as { type?: unknown; on?: unknown };
  if (m.type === 'diagnostics_changed' && typeof m.on === 'boolean') {
    // Another file's plugin changed the choice: keep it, and show it.
    await setTelemetryChoice(m.on);
    post({ ui: { event: 'telemetry-choice', on: m.on } });
  }
  // server_info and telemetry batches are for the UI's status view.
}

figma.ui.onmessage = (msg: unknown) => {
  if (!msg || typeof msg !== 'object') return;
  const m = msg as { bridge?: unknown; ui?: UiEvent };
  const work = 'bridge' in m ? onServerMessage(m.bridge) : m.ui ? onUiEvent(m.ui) : undefined;
  work?.catch((err: unknown) => post({ ui: { event: 'error', message: String(err) } }));
};

figma.showUI(__html__, { visible: true, width: 320, height: 260, themeColors: true, title: 'Vellumdock' });

// A renamed file says hello again so the server lists the new name.
setInterval(() => {
  if (connected && fileName() !== saidName) hello();
}, IDENTITY_CHECK_MS);
