// A leader, a follower and a simulated plugin as three processes: a call at
// the follower travels follower → leader /rpc → plugin and back; when the
// leader dies, the follower takes over its port, the plugin reconnects to it
// and calls at the former follower work again.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { binFromEnv } from './lib/mcp.mjs';
import { freePorts, tempHome, waitFor, startServer, Simulator, texts, jsonOf, listFiles } from './lib/cluster.mjs';

const vdBin = binFromEnv('VELLUMDOCK_BIN');
const simBin = binFromEnv('VD_SIM_BIN');

describe('leader, follower and plugin', () => {
  let home;
  let ports;
  let leader;
  let follower;
  let sim;

  before(async () => {
    home = tempHome();
    ports = await freePorts(2);
    const env = { VELLUMDOCK_TEST_PORTS: ports.join(',') };
    leader = await startServer(vdBin, { home: home.dir, env });
    await waitFor('the first copy to lead', () => /became LEADER/.test(leader.stderr()));
    follower = await startServer(vdBin, { home: home.dir, env });
    await waitFor('the second copy to follow', () => new RegExp(`became FOLLOWER of port ${ports[0]}`).test(follower.stderr()));
    // The simulator scans only the production ports or one given port.
    sim = new Simulator(simBin, ['--port', String(ports[0]), '--file-id', 'three', '--file-name', 'Three'], { home: home.dir });
    await waitFor('the plugin at the leader', async () => (await listFiles(leader.client)).length === 1);
  });

  after(async () => {
    await sim?.stop();
    await follower?.close().catch(() => {});
    leader?.kill();
    await leader?.close().catch(() => {});
    home?.remove();
  });

  test('a call at the follower goes through the leader to the plugin and back', async () => {
    const r = await follower.client.callTool({ name: 'get_pages', arguments: {} });
    const pages = jsonOf(r);
    assert.ok(Array.isArray(pages.pages) && pages.pages.length > 0, JSON.stringify(pages));
    assert.equal(typeof pages.currentPageId, 'string');
    // Standard error is a pipe of its own: its lines may trail the answer.
    await waitFor('the follower to log the proxied call', () => /proxy get_pages file=three .*\/rpc\n[^]*proxy get_pages ok in \d+ms/.test(follower.stderr()));
    await waitFor('the leader to log the forwarded call', () => /rpc get_pages nodeIDs=\[\] from 127\.0\.0\.1:\d+/.test(leader.stderr()));
    // The follower never opened a bridge of its own.
    assert.doesNotMatch(follower.stderr(), /became LEADER/);

    // A plugin error comes back to the follower's client as a tool error.
    const missing = await follower.client.callTool({ name: 'get_node', arguments: { nodeId: '999:999' } });
    assert.equal(missing.isError, true);
    assert.match(texts(missing).join(' '), /999:999/);
  });

  test('the follower takes over when the leader dies, and the plugin follows', async (t) => {
    const before = sim.connections();
    const killedAt = Date.now();
    leader.kill();
    // Takeover: the next check (every 3–5 s) finds the leader gone and binds its port.
    await waitFor('the follower to lead', () => /became LEADER/.test(follower.stderr()), { timeoutMs: 30000 });
    t.diagnostic(`takeover after ${Date.now() - killedAt} ms`);
    assert.match(follower.stderr(), /leader not responding, attempting takeover/);
    await waitFor('the plugin to reconnect', () => sim.connections() > before, { timeoutMs: 30000 });
    const files = await waitFor('the plugin listed at the new leader', async () => {
      const list = await listFiles(follower.client);
      return list.length === 1 ? list : null;
    }, { timeoutMs: 30000 });
    assert.equal(files[0].fileId, 'three');
    assert.equal(files[0].fileName, 'Three');
    t.diagnostic(`plugin listed at the new leader after ${Date.now() - killedAt} ms`);

    const made = await follower.client.callTool({ name: 'create_frame', arguments: { name: 'AfterTakeover', width: 20, height: 20 } });
    assert.ok(!made.isError, texts(made).join());
    const doc = jsonOf(await follower.client.callTool({ name: 'get_document', arguments: {} }));
    assert.ok(JSON.stringify(doc).includes('"AfterTakeover"'));
  });
});
