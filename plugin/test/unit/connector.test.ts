// The UI's connector: which port it picks, how it waits between attempts,
// and how a replaced second window of a file parks and comes back. Network,
// sockets and timers are fakes on a virtual clock; nothing waits for real.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  BACKOFF_FIRST_MS,
  CONNECT_TIMEOUT_MS,
  Connector,
  PARKED_POLL_MS,
  PING_TIMEOUT_MS,
  REPLACED_REASON,
  type ConnectorDeps,
  type FetchAnswer,
  type SocketLike,
  type Status,
} from '../../src/ui/connector';

/** How a port answers GET /ping. */
type Ping =
  | 'leader' // vellumdock: 200 {app: "loom-ink", status: "ok"}, readable
  | 'other' // a readable JSON answer from something else
  | 'not-json' // a readable answer that is not JSON
  | 'error-status' // 500
  | 'unreadable' // answers, but without CORS: only a no-cors request gets (an opaque) answer
  | 'closed' // nothing listens: every request fails
  | 'hang'; // accepts and never answers

/** How a port answers GET /files. */
type Files = { list: Array<{ fileId: string }> } | 'not-found' | 'unreadable';

interface PortBehaviour {
  ping: Ping;
  files?: Files;
}

class Clock {
  now = 0;
  private seq = 0;
  private timers = new Map<number, { at: number; fn: () => void }>();

  setTimeout = (fn: () => void, ms: number): unknown => {
    const id = ++this.seq;
    this.timers.set(id, { at: this.now + ms, fn });
    return id;
  };
  clearTimeout = (h: unknown): void => {
    this.timers.delete(h as number);
  };

  /** Runs every timer due within `ms`, in time order, letting promise chains settle in between. */
  async advance(ms: number): Promise<void> {
    const end = this.now + ms;
    await settle();
    for (;;) {
      let next: [number, { at: number; fn: () => void }] | undefined;
      for (const e of this.timers) if (e[1].at <= end && (!next || e[1].at < next[1].at)) next = e;
      if (!next) break;
      this.timers.delete(next[0]);
      this.now = next[1].at;
      next[1].fn();
      await settle();
    }
    this.now = end;
  }
}

/** Lets every pending promise callback run (the fakes answer without real I/O). */
const settle = () => new Promise<void>((r) => setImmediate(r));

class FakeSocket implements SocketLike {
  onopen: ((ev: unknown) => void) | null = null;
  onmessage: ((ev: { data: unknown }) => void) | null = null;
  onclose: ((ev: { code: number; reason: string }) => void) | null = null;
  onerror: ((ev: unknown) => void) | null = null;
  readyState = 0;
  sent: string[] = [];
  closedWith: { code?: number; reason?: string } | undefined;
  constructor(readonly url: string) {}
  send(data: string): void {
    this.sent.push(data);
  }
  close(code?: number, reason?: string): void {
    this.closedWith = { code, reason };
    this.readyState = 3;
  }
  // The server's side.
  accept(): void {
    this.readyState = 1;
    this.onopen?.({});
  }
  say(text: string): void {
    this.onmessage?.({ data: text });
  }
  end(code: number, reason = ''): void {
    this.readyState = 3;
    this.onclose?.({ code, reason });
  }
}

const PORTS = [41001, 41002, 41003, 41004];

class World {
  readonly clock = new Clock();
  readonly net = new Map<number, PortBehaviour>();
  readonly fetches: Array<{ url: string; mode: string; at: number }> = [];
  readonly sockets: FakeSocket[] = [];
  readonly statuses: Status[] = [];
  readonly opened: number[] = [];
  readonly closed: Array<{ code: number; reason: string }> = [];
  readonly connector: Connector;

  constructor(behaviour: Ping[] | Record<number, PortBehaviour>, ports = PORTS) {
    if (Array.isArray(behaviour)) behaviour.forEach((ping, i) => this.net.set(ports[i]!, { ping }));
    else for (const [p, b] of Object.entries(behaviour)) this.net.set(Number(p), b);
    const deps: ConnectorDeps = {
      fetch: (url, init) => this.fetch(url, init),
      openSocket: (url) => {
        const s = new FakeSocket(url);
        this.sockets.push(s);
        return s;
      },
      setTimeout: this.clock.setTimeout,
      clearTimeout: this.clock.clearTimeout,
      host: 'localhost',
      ports,
    };
    this.connector = new Connector(deps, {
      onOpen: (port) => this.opened.push(port),
      onMessage: () => {},
      onClose: (code, reason) => this.closed.push({ code, reason }),
      onStatus: (s) => this.statuses.push(s),
    });
  }

  set(port: number, b: PortBehaviour): void {
    this.net.set(port, b);
  }

  private fetch(url: string, init: { signal: AbortSignal; mode: 'cors' | 'no-cors' }): Promise<FetchAnswer> {
    this.fetches.push({ url, mode: init.mode, at: this.clock.now });
    const { port, pathname } = new URL(url);
    const b = this.net.get(Number(port)) ?? { ping: 'closed' };
    const refuse = () => Promise.reject(new TypeError('Failed to fetch'));
    const answer = (ok: boolean, body: () => unknown): Promise<FetchAnswer> =>
      Promise.resolve({ ok, json: async () => body() });
    const opaque = () => answer(false, () => Promise.reject(new SyntaxError('opaque')));
    if (b.ping === 'closed') return refuse();
    if (b.ping === 'hang') {
      return new Promise((_, reject) => init.signal.addEventListener('abort', () => reject(new Error('aborted'))));
    }
    if (init.mode === 'no-cors') return opaque();
    if (b.ping === 'unreadable') return refuse();
    if (pathname === '/files') {
      const files = b.files ?? { list: [] };
      if (files === 'unreadable') return refuse();
      if (files === 'not-found') return answer(false, () => '404 page not found');
      return answer(true, () => files.list);
    }
    switch (b.ping) {
      case 'leader':
        return answer(true, () => ({ app: 'loom-ink', path: '/usr/bin/vellumdock', status: 'ok', version: '1.9.0' }));
      case 'other':
        return answer(true, () => ({ app: 'something-else', status: 'ok' }));
      case 'not-json':
        return answer(true, () => {
          throw new SyntaxError('Unexpected token <');
        });
      case 'error-status':
        return answer(false, () => ({}));
    }
  }

  /** The ports asked for /ping (readable mode), in order. */
  pinged(): number[] {
    return this.fetches.filter((f) => f.url.endsWith('/ping') && f.mode === 'cors').map((f) => Number(new URL(f.url).port));
  }

  last(): FakeSocket {
    const s = this.sockets[this.sockets.length - 1];
    assert.ok(s, 'no socket was opened');
    return s;
  }

  state(): Status {
    return this.connector.current();
  }

  /** Starts, lets the first scan finish and accepts the socket it opened, with a first server message. */
  async connected(): Promise<FakeSocket> {
    this.connector.setFileId('vd-file-1');
    this.connector.start();
    await this.clock.advance(0);
    const s = this.last();
    s.accept();
    s.say('{"type":"server_info","version":"1.9.0","path":"/x"}');
    assert.equal(this.state().state, 'connected');
    return s;
  }
}

describe('scan', () => {
  const cases: Array<{ name: string; ports: Ping[]; connects?: number; pinged: number[]; nothingAnswers?: boolean }> = [
    { name: 'the first leader in port order wins', ports: ['leader', 'leader'], connects: 41001, pinged: [41001] },
    {
      name: 'closed ports and other servers are skipped',
      ports: ['closed', 'other', 'leader', 'leader'],
      connects: 41003,
      pinged: [41001, 41002, 41003],
    },
    {
      name: 'a readable answer that is not JSON, or an error status, is not a leader',
      ports: ['not-json', 'error-status', 'leader'],
      connects: 41003,
      pinged: [41001, 41002, 41003],
    },
    {
      name: 'a readable leader beats an earlier port that answers unreadably',
      ports: ['unreadable', 'leader'],
      connects: 41002,
      pinged: [41001, 41002],
    },
    {
      name: 'an unreadable answer (no CORS) is still tried when no leader is readable',
      ports: ['closed', 'unreadable', 'other', 'unreadable'],
      connects: 41002,
      pinged: PORTS,
    },
    { name: 'a port that never answers is given up after the ping time-out', ports: ['hang', 'leader'], connects: 41002, pinged: [41001, 41002] },
    { name: 'nothing answering: no socket, and the status says so', ports: ['closed', 'closed', 'hang', 'closed'], pinged: PORTS, nothingAnswers: true },
    { name: 'only other servers answering: no socket, but something answers', ports: ['other', 'other', 'closed', 'not-json'], pinged: PORTS, nothingAnswers: false },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const w = new World(c.ports);
      w.connector.start();
      await w.clock.advance(2 * PING_TIMEOUT_MS);
      assert.deepEqual(w.pinged().slice(0, c.pinged.length), c.pinged);
      if (c.connects !== undefined) {
        assert.deepEqual(w.sockets.map((s) => s.url), [`ws://localhost:${c.connects}/ws`]);
        assert.equal(w.state().state, 'connecting');
        assert.equal(w.state().port, c.connects);
        w.last().accept();
        assert.deepEqual(w.opened, [c.connects]);
        assert.equal(w.state().state, 'connected');
        assert.equal(w.state().nothingAnswers, false);
      } else {
        assert.equal(w.sockets.length, 0);
        assert.equal(w.state().state, 'searching');
        assert.equal(w.state().nothingAnswers, c.nothingAnswers);
      }
    });
  }
});

describe('waiting between attempts', () => {
  /** Times at which a scan began (its ping of the first port). */
  const scanStarts = (w: World) => w.fetches.filter((f) => f.url === `http://localhost:${PORTS[0]}/ping` && f.mode === 'cors').map((f) => f.at);
  const gaps = (times: number[]) => times.slice(1).map((t, i) => t - times[i]!);

  test('failed scans wait 0.5 s, doubling up to 5 s', async () => {
    const w = new World(['closed'], [PORTS[0]!]);
    w.connector.start();
    await w.clock.advance(30_000);
    assert.deepEqual(gaps(scanStarts(w)).slice(0, 7), [500, 1000, 2000, 4000, 5000, 5000, 5000]);
  });

  test('a leader that closes without a word keeps backing off; one that answered resets the wait', async () => {
    // The wait after each close, measured from the close to the next socket.
    const w2 = new World(['leader'], [PORTS[0]!]);
    w2.connector.start();
    const waits: number[] = [];
    for (let i = 0; i < 4; i++) {
      await w2.clock.advance(0);
      const s = w2.last();
      s.accept();
      if (i === 2) s.say('{"type":"server_info"}');
      const closedAt = w2.clock.now;
      s.end(1006);
      const before = w2.sockets.length;
      while (w2.sockets.length === before) await w2.clock.advance(100);
      waits.push(w2.clock.now - closedAt);
    }
    // 0.5, 1, then (after the server spoke) back to 0.5, then 1 again.
    assert.deepEqual(waits, [500, 1000, 500, 1000]);
  });

  test('a handshake that never completes is given up and the scan starts over', async () => {
    const w = new World(['leader'], [PORTS[0]!]);
    w.connector.start();
    await w.clock.advance(0);
    const first = w.last();
    await w.clock.advance(CONNECT_TIMEOUT_MS);
    assert.ok(first.closedWith, 'the stuck socket is closed');
    assert.equal(w.state().state, 'searching');
    await w.clock.advance(BACKOFF_FIRST_MS);
    assert.equal(w.sockets.length, 2);
    assert.deepEqual(w.opened, [], 'a socket that never opened is never reported open');
  });

  test('after a close the scan starts over and finds a new leader on another port', async () => {
    const w = new World({ 41001: { ping: 'leader' }, 41002: { ping: 'closed' } }, [41001, 41002]);
    const s = await w.connected();
    assert.equal(w.connector.send('{"type":"hello"}'), true);
    assert.deepEqual(s.sent, ['{"type":"hello"}']);
    // The leader goes; another process leads on the next port.
    w.set(41001, { ping: 'closed' });
    w.set(41002, { ping: 'leader' });
    s.end(1000, 'bridge closed');
    assert.deepEqual(w.closed, [{ code: 1000, reason: 'bridge closed' }]);
    assert.equal(w.state().state, 'searching');
    assert.equal(w.state().lastError, 'connection closed: bridge closed');
    assert.equal(w.connector.send('{}'), false, 'nothing is sent without a connection');
    await w.clock.advance(BACKOFF_FIRST_MS);
    assert.equal(w.last().url, 'ws://localhost:41002/ws');
    w.last().accept();
    assert.deepEqual(w.opened, [41001, 41002]);
  });
});

describe('a replaced window parks', () => {
  const FILE = 'vd-file-1';
  const cases: Array<{ name: string; later: PortBehaviour; comesBack: boolean }> = [
    { name: 'while the leader lists its file', later: { ping: 'leader', files: { list: [{ fileId: FILE }] } }, comesBack: false },
    { name: 'while /files cannot be read (no CORS)', later: { ping: 'leader', files: 'unreadable' }, comesBack: false },
    { name: 'while the leader has no /files', later: { ping: 'leader', files: 'not-found' }, comesBack: false },
    { name: 'while the leader is too slow to answer', later: { ping: 'hang' }, comesBack: false },
    { name: 'until the leader no longer lists its file', later: { ping: 'leader', files: { list: [{ fileId: 'vd-other' }] } }, comesBack: true },
    { name: 'until the leader is gone', later: { ping: 'closed' }, comesBack: true },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const w = new World({ 41001: { ping: 'leader', files: { list: [{ fileId: FILE }] } } }, [41001]);
      const s = await w.connected();
      s.end(1000, REPLACED_REASON);
      assert.equal(w.state().state, 'parked');
      assert.equal(w.state().port, 41001);
      assert.deepEqual(w.closed, [{ code: 1000, reason: REPLACED_REASON }]);
      w.set(41001, c.later);
      await w.clock.advance(10 * PARKED_POLL_MS);
      const polls = w.fetches.filter((f) => f.url.endsWith('/files')).length;
      if (c.comesBack) {
        assert.equal(w.sockets.length > 1 || w.state().state === 'searching', true, 'it scans again');
        assert.notEqual(w.state().state, 'parked');
      } else {
        assert.equal(w.sockets.length, 1, 'no reconnect while parked');
        assert.equal(w.state().state, 'parked');
        assert.ok(polls >= 5, `the file list is polled (${polls} polls)`);
      }
    });
  }

  test('reconnectNow brings a parked window back at once', async () => {
    const w = new World({ 41001: { ping: 'leader', files: { list: [{ fileId: FILE }] } } }, [41001]);
    const s = await w.connected();
    s.end(1000, REPLACED_REASON);
    w.connector.reconnectNow();
    await w.clock.advance(0);
    assert.equal(w.sockets.length, 2);
    assert.equal(w.state().state, 'connecting');
  });

  test('only the exact close (1000, the replacement reason) parks', async () => {
    const w = new World({ 41001: { ping: 'leader' } }, [41001]);
    const s = await w.connected();
    s.end(1011, REPLACED_REASON);
    assert.equal(w.state().state, 'searching');
    await w.clock.advance(BACKOFF_FIRST_MS);
    assert.equal(w.sockets.length, 2);
  });
});

describe('test ports', () => {
  test('invalid port lists are refused and change nothing', () => {
    const w = new World([]);
    for (const bad of [[], 'x', [0], [70000], [1.5], ['21994'], Array.from({ length: 17 }, (_, i) => 40000 + i), null]) {
      assert.equal(w.connector.setPorts(bad), false, JSON.stringify(bad));
    }
    assert.deepEqual(w.connector.ports(), PORTS);
  });

  test('new ports restart the scan; an open connection is closed and reported', async () => {
    const w = new World({ 41001: { ping: 'leader' }, 42001: { ping: 'leader' } }, [41001]);
    const s = await w.connected();
    assert.equal(w.connector.setPorts([42001, 42001]), true);
    assert.deepEqual(w.connector.ports(), [42001]);
    assert.deepEqual(s.closedWith, { code: 1000, reason: 'reconnecting' });
    assert.deepEqual(w.closed, [{ code: 1000, reason: 'reconnecting' }]);
    await w.clock.advance(0);
    assert.equal(w.last().url, 'ws://localhost:42001/ws');
    // The dropped socket's late close event changes nothing.
    s.onclose?.({ code: 1000, reason: 'reconnecting' });
    assert.equal(w.closed.length, 1);
    assert.equal(w.state().state, 'connecting');
  });

  test('ports given before the start are the ones scanned', async () => {
    const w = new World({ 42001: { ping: 'leader' } });
    w.connector.setPorts([42001]);
    w.connector.start();
    await w.clock.advance(0);
    assert.deepEqual(w.pinged(), [42001]);
  });
});
