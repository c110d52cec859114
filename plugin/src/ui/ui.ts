// The plugin's UI iframe: a transparent relay between the leading vellumdock
// process and the main thread, plus a small status view.
//
// Each text message from the server reaches the main thread unchanged as
// { bridge: <parsed message> }; each { bridge: <message> } from the main
// thread goes to the server as one text message. The UI adds only the
// connection (connector.ts), the status view and the usage-statistics choice.
// Usage-statistics batches the server hands over are kept here and shown as
// counts; nothing is sent anywhere else.
import type { Json, MainToUi, UiToMain } from '../shared/protocol';
import { Connector, type SocketLike, type Status } from './connector';

// The installer writes the user's pairing secret over this text (the only
// place it appears in ui.html). It is sent in the hello and shown nowhere.
const PAIRING_SECRET = '__VELLUMDOCK_PAIRING_SECRET__';
const paired = /^[0-9a-f]{64}$/.test(PAIRING_SECRET);

const $ = (id: string) => document.getElementById(id) as HTMLElement;

interface View {
  status: Status;
  fileName: string;
  serverVersion: string;
  serverPath: string;
  error: string;
  batches: number;
  calls: number;
  failures: number;
  lastFailures: string[];
}

const view: View = {
  status: { state: 'searching', nothingAnswers: false },
  fileName: '',
  serverVersion: '',
  serverPath: '',
  error: '',
  batches: 0,
  calls: 0,
  failures: 0,
  lastFailures: [],
};

function toMain(msg: UiToMain): void {
  parent.postMessage({ pluginMessage: msg }, '*');
}

function render(): void {
  const s = view.status;
  const dot = $('dot');
  dot.className = `dot ${s.state}`;
  const label: Record<Status['state'], string> = {
    searching: 'Searching for vellumdock…',
    connecting: `Connecting to port ${s.port ?? ''}…`,
    connected: `Connected on port ${s.port ?? ''}`,
    parked: 'Connected in another window',
  };
  $('state').textContent = label[s.state];
  $('file').textContent = view.fileName || '—';
  $('server').textContent = view.serverVersion ? `vellumdock ${view.serverVersion}` : '—';
  $('server').title = view.serverPath;
  const hint = $('hint');
  hint.hidden = !(s.state === 'searching' && s.nothingAnswers);
  hint.textContent =
    `No vellumdock answers on ${portsText(connector.ports())}. Check that your AI client is running ` +
    '(it starts vellumdock), and in a browser, that this site may reach apps on your device (local network access).';
  const err = view.error || s.lastError || '';
  $('error').hidden = err === '';
  $('error').textContent = err;
  $('parked').hidden = s.state !== 'parked';
  const stats = $('stats');
  stats.hidden = view.batches === 0;
  stats.textContent =
    `Usage statistics received: ${view.calls} calls, ${view.failures} failures in ${view.batches} batches` +
    (view.lastFailures.length ? ` — last: ${view.lastFailures.join('; ')}` : '');
}

/** "ports 21994–21998" for a run of ports, else the list. */
function portsText(ports: number[]): string {
  const first = ports[0];
  const last = ports[ports.length - 1];
  if (first === undefined || last === undefined) return 'no ports';
  if (ports.length === 1) return `port ${first}`;
  const run = ports.every((p, i) => p === first + i);
  return run ? `ports ${first}–${last}` : `ports ${ports.join(', ')}`;
}

function sum(list: Json[], key: string): number {
  let total = 0;
  for (const item of list) {
    if (item && typeof item === 'object' && !Array.isArray(item)) {
      const v = item[key];
      if (typeof v === 'number' && Number.isFinite(v)) total += v;
    }
  }
  return total;
}

/** What the status view learns from a server message on its way to the main thread. */
function observe(msg: Json): void {
  if (!msg || typeof msg !== 'object' || Array.isArray(msg)) return;
  if (msg.type === 'server_info') {
    view.serverVersion = typeof msg.version === 'string' ? msg.version : '';
    view.serverPath = typeof msg.path === 'string' ? msg.path : '';
    view.error = '';
  } else if (msg.type === 'telemetry') {
    const calls = Array.isArray(msg.calls) ? msg.calls : [];
    const errors = Array.isArray(msg.errors) ? msg.errors : [];
    view.batches++;
    view.calls += sum(calls, 'calls');
    view.failures += errors.length;
    for (const e of errors) {
      if (e && typeof e === 'object' && !Array.isArray(e) && typeof e.tool === 'string') {
        view.lastFailures.push(`${e.tool}: ${String(e.message ?? '').slice(0, 120)}`);
      }
    }
    view.lastFailures = view.lastFailures.slice(-3);
  }
}

const connector = new Connector(
  {
    fetch: (url, init) => fetch(url, init),
    // The connector only sets handlers and calls send/close: the browser socket fits.
    openSocket: (url) => new WebSocket(url) as unknown as SocketLike,
    setTimeout: (fn, ms) => window.setTimeout(fn, ms),
    clearTimeout: (h) => window.clearTimeout(h as number),
  },
  {
    onOpen(port) {
      toMain({ ui: paired ? { event: 'open', port, secret: PAIRING_SECRET } : { event: 'open', port } });
    },
    onMessage(text) {
      let msg: Json;
      try {
        msg = JSON.parse(text) as Json;
      } catch {
        view.error = 'the server sent a message that is not JSON';
        render();
        return;
      }
      observe(msg);
      toMain({ bridge: msg });
      render();
    },
    onClose(code, reason) {
      toMain({ ui: { event: 'closed', code, reason } });
    },
    onStatus(status) {
      view.status = status;
      render();
    },
  },
);

window.addEventListener('message', (event: MessageEvent) => {
  if (event.source !== window.parent) return;
  const msg = (event.data as { pluginMessage?: MainToUi } | null)?.pluginMessage;
  if (!msg || typeof msg !== 'object') return;
  if ('bridge' in msg) {
    if (!connector.send(JSON.stringify(msg.bridge)) && 'requestId' in msg.bridge) {
      // The request's connection is gone; the server has ended it already. A
      // hello or preference that missed the connection is said again on the
      // next one, and must not hide why the connection closed.
      view.error = 'not connected: an answer could not be delivered';
      render();
    }
    return;
  }
  const ev = msg.ui;
  if (!ev || typeof ev !== 'object') return;
  switch (ev.event) {
    case 'identity':
      view.fileName = ev.fileName;
      connector.setFileId(ev.fileId);
      // The main thread is up and knows its file: only now is there a hello to send.
      connector.start();
      break;
    case 'ports':
      connector.setPorts(ev.ports);
      break;
    case 'telemetry-choice':
      ($('telemetry') as HTMLInputElement).checked = ev.on;
      break;
    case 'error':
      view.error = ev.message;
      break;
  }
  render();
});

($('telemetry') as HTMLInputElement).addEventListener('change', (e) => {
  toMain({ ui: { event: 'telemetry-choice', on: (e.target as HTMLInputElement).checked } });
});
$('connect').addEventListener('click', () => connector.reconnectNow());

render();
// The main thread answers with the file's identity, which starts the connector.
toMain({ ui: { event: 'ready' } });
