// The update notice seen by a real MCP client: a local release channel
// publishes the latest version, a simulated plugin reports its own, and the
// first successful tool result of the process carries one extra text item.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import http from 'node:http';
import { binFromEnv } from './lib/mcp.mjs';
import { freePorts, tempHome, waitFor, startServer, Simulator, texts } from './lib/cluster.mjs';

const vdBin = binFromEnv('VELLUMDOCK_BIN');
const simBin = binFromEnv('VD_SIM_BIN');

const cliVersion = '1.9.0';

function notice(behind, latest) {
  return `Vellumdock update available: ${behind}, latest ${latest}. Tell the user to run vellumdock upgrade, then restart the Vellumdock plugin and this AI client.`;
}

// A release channel on 127.0.0.1: GET /latest/version.txt answers `latest`,
// or 404 when it is null. Counts finished answers to that path.
class ReleaseChannel {
  constructor() {
    this.latest = null;
    this.served = 0;
    this.server = http.createServer((req, res) => {
      if (req.url === '/latest/version.txt' && this.latest !== null) {
        res.writeHead(200, { 'Content-Type': 'text/plain' });
        res.end(`${this.latest}\n`);
      } else {
        res.writeHead(404, { 'Content-Type': 'text/plain' });
        res.end('not found\n');
      }
      if (req.url === '/latest/version.txt') res.on('finish', () => { this.served += 1; });
    });
  }

  async start() {
    this.server.listen(0, '127.0.0.1');
    await once(this.server, 'listening');
    this.url = `http://127.0.0.1:${this.server.address().port}`;
  }

  stop() {
    this.server.closeAllConnections?.();
    return new Promise((r) => this.server.close(r));
  }
}

// GET /files of the leader's HTTP service: the files, without going through
// a tool (tool results are what the notice is attached to).
async function leaderFiles(port) {
  const res = await fetch(`http://127.0.0.1:${port}/files`);
  return res.ok ? res.json() : [];
}

describe('update notice through a client and a plugin', () => {
  let channel;
  let home;

  before(async () => {
    channel = new ReleaseChannel();
    await channel.start();
    home = tempHome();
    const version = await runVersion({});
    assert.match(version.stdout, new RegExp(cliVersion.replaceAll('.', '\\.')), 'these cases expect a build of version 1.9.0');
  });

  after(async () => {
    await channel?.stop();
    home?.remove();
  });

  // One leader with the release channel; resolves once the look-up has been
  // answered. connectPlugin() starts a plugin of `pluginVersion` and waits
  // until the leader lists it.
  async function startLeader(latest, pluginVersion) {
    channel.latest = latest;
    const servedBefore = channel.served;
    const [port] = await freePorts(1);
    const server = await startServer(vdBin, {
      args: ['--port', String(port)],
      home: home.dir,
      env: { VELLUMDOCK_BUCKET_URL: channel.url, VELLUMDOCK_NO_UPDATE_CHECK: undefined },
    });
    let sim;
    await waitFor('the release look-up', () => channel.served > servedBefore);
    // The answer has been sent; leave the process a moment to read it.
    await new Promise((r) => setTimeout(r, 1000));
    return {
      server,
      connectPlugin: async () => {
        sim = new Simulator(simBin, ['--port', String(port), '--file-id', 'nf', '--file-name', 'Notice', '--version', pluginVersion], { home: home.dir });
        await waitFor('the plugin to connect', async () => (await leaderFiles(port)).length === 1);
      },
      call: (name, args = {}) => server.client.callTool({ name, arguments: args }),
      stop: async () => { await sim?.stop(); await server.close().catch(() => {}); },
    };
  }

  async function startPair(latest, pluginVersion) {
    const pair = await startLeader(latest, pluginVersion);
    await pair.connectPlugin();
    return pair;
  }

  const cases = [
    { name: 'CLI and plugin behind', latest: '1.10.0', plugin: '1.8.2', expect: notice(`CLI ${cliVersion}, plugin 1.8.2`, '1.10.0') },
    { name: 'CLI current, plugin version unknown', latest: cliVersion, plugin: '1.9.0-beta', expect: notice('older plugin', cliVersion) },
    { name: 'everything current', latest: cliVersion, plugin: cliVersion, expect: null },
    { name: 'release look-up fails', latest: null, plugin: '1.8.2', expect: null },
  ];

  for (const c of cases) {
    test(`${c.name}: the notice at most once, never on an error result`, async () => {
      const pair = await startPair(c.latest, c.plugin);
      try {
        // An error result (the plugin does not know the node) never carries it.
        const failed = await pair.call('get_node', { nodeId: '999:999' });
        assert.equal(failed.isError, true);
        assert.equal(texts(failed).length, 1, texts(failed).join(' | '));

        const first = await pair.call('get_pages');
        assert.ok(!first.isError, texts(first).join(' | '));
        const firstTexts = texts(first);
        assert.ok(Array.isArray(JSON.parse(firstTexts[0]).pages), firstTexts[0]);
        if (c.expect) {
          assert.equal(firstTexts.length, 2, firstTexts.join(' | '));
          assert.equal(firstTexts[1], c.expect);
        } else {
          assert.equal(firstTexts.length, 1, firstTexts.join(' | '));
        }
        for (const tool of ['get_pages', 'list_files']) {
          const later = await pair.call(tool);
          assert.ok(!later.isError);
          assert.equal(texts(later).length, 1, `${tool}: ${texts(later).join(' | ')}`);
        }
      } finally {
        await pair.stop();
      }
    });
  }

  test('CLI current, no plugin yet: nothing is decided, and a plugin that connects later is compared', async () => {
    const pair = await startLeader(cliVersion, '1.8.2');
    try {
      // Successful calls while no file is connected and the program is
      // current carry nothing and leave the decision open.
      for (let i = 0; i < 2; i += 1) {
        const r = await pair.call('list_files');
        assert.ok(!r.isError);
        assert.deepEqual(texts(r).map((t) => JSON.parse(t)), [{ files: [] }]);
      }
      await pair.connectPlugin();
      const first = await pair.call('get_pages');
      assert.deepEqual(texts(first).slice(1), [notice('plugin 1.8.2', cliVersion)]);
      assert.equal(texts(await pair.call('get_pages')).length, 1);
    } finally {
      await pair.stop();
    }
  });

  // `vellumdock --version`, with its standard output and error. An empty
  // VELLUMDOCK_NO_UPDATE_CHECK leaves the check on.
  function runVersion(env) {
    return new Promise((resolve, reject) => {
      const proc = spawn(vdBin, ['--version'], {
        env: { ...process.env, HOME: home?.dir ?? process.env.HOME, VELLUMDOCK_NO_UPDATE_CHECK: '1', ...env },
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      let stdout = '';
      let stderr = '';
      proc.stdout.on('data', (d) => { stdout += d; });
      proc.stderr.on('data', (d) => { stderr += d; });
      const timer = setTimeout(() => proc.kill('SIGKILL'), 30000);
      proc.on('error', reject);
      proc.on('close', (code) => { clearTimeout(timer); resolve({ code, stdout, stderr }); });
    });
  }

  test('CLI behind, no plugin yet: the first successful call carries the CLI alone', async () => {
    const pair = await startLeader('1.10.0', '1.8.2');
    try {
      const first = await pair.call('list_files');
      assert.deepEqual(texts(first).slice(1), [notice(`CLI ${cliVersion}`, '1.10.0')]);
      await pair.connectPlugin();
      assert.equal(texts(await pair.call('get_pages')).length, 1);
    } finally {
      await pair.stop();
    }
  });

  test('vellumdock --version: the release note only when a newer release is out', async () => {
    const note = `vellumdock 1.10.0 is available (you have ${cliVersion}). Run: vellumdock upgrade`;
    const cases = [
      { latest: '1.10.0', check: true, note: true },
      { latest: '1.10.0', check: false, note: false },
      { latest: cliVersion, check: true, note: false },
      { latest: '1.8.9', check: true, note: false },
      { latest: null, check: true, note: false },
    ];
    for (const c of cases) {
      channel.latest = c.latest;
      const env = { VELLUMDOCK_BUCKET_URL: channel.url, VELLUMDOCK_NO_UPDATE_CHECK: c.check ? '' : '1' };
      const r = await runVersion(env);
      const label = JSON.stringify(c);
      assert.equal(r.code, 0, label);
      assert.match(r.stdout, new RegExp(cliVersion.replaceAll('.', '\\.')), label);
      assert.equal(r.stdout.includes('is available'), false, label);
      assert.equal(r.stderr.includes(note), c.note, `${label}: ${r.stderr}`);
      if (!c.note) assert.doesNotMatch(r.stderr, /is available/, label);
    }
  });
});
