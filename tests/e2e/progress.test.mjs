// A slow plugin call that reports progress outlives a client whose request
// time-out is shorter, when the client restarts its time-out on progress:
// the plugin's reports reach it as notifications/progress, on the leader and
// through a follower.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { binFromEnv } from './lib/mcp.mjs';
import { freePorts, tempHome, waitFor, startServer, Simulator, jsonOf, listFiles } from './lib/cluster.mjs';

const vdBin = binFromEnv('VELLUMDOCK_BIN');
const simBin = binFromEnv('VD_SIM_BIN');

// Every plugin answer takes this long, with a report every quarter second:
// eight of them fit in the client's time-out, a wide margin on a loaded machine.
const pluginDelayMs = 5000;
const clientTimeoutMs = 2000;

describe('progress of a slow plugin call', () => {
  let home;
  let leader;
  let follower;
  let sim;

  before(async () => {
    home = tempHome();
    const ports = await freePorts(2);
    const env = { VELLUMDOCK_TEST_PORTS: ports.join(',') };
    leader = await startServer(vdBin, { home: home.dir, env });
    await waitFor('the first copy to lead', () => /became LEADER/.test(leader.stderr()));
    follower = await startServer(vdBin, { home: home.dir, env });
    await waitFor('the second copy to follow', () => new RegExp(`became FOLLOWER of port ${ports[0]}`).test(follower.stderr()));
    sim = new Simulator(simBin, ['--port', String(ports[0]), '--file-id', 'slow', '--file-name', 'Slow',
      '--delay-ms', String(pluginDelayMs), '--progress-ms', '250'], { home: home.dir });
    await waitFor('the plugin at the leader', async () => (await listFiles(leader.client)).length === 1);
  });

  after(async () => {
    await sim?.stop();
    await follower?.close().catch(() => {});
    await leader?.close().catch(() => {});
    home?.remove();
  });

  for (const via of ['leader', 'follower']) {
    test(`completes with a ${clientTimeoutMs} ms time-out reset by progress, at the ${via}`, async (t) => {
      const { client } = via === 'leader' ? leader : follower;
      const heard = [];
      const started = Date.now();
      const r = await client.callTool({ name: 'get_pages', arguments: {} }, undefined, {
        timeout: clientTimeoutMs,
        resetTimeoutOnProgress: true,
        onprogress: (p) => heard.push(p),
      });
      t.diagnostic(`answered after ${Date.now() - started} ms with ${heard.length} progress notifications`);
      assert.ok(Array.isArray(jsonOf(r).pages));
      assert.ok(heard.length >= 2, JSON.stringify(heard));
      for (const [i, p] of heard.entries()) {
        assert.equal(p.total, 100);
        assert.equal(p.message, 'working');
        if (i > 0) assert.ok(p.progress > heard[i - 1].progress, JSON.stringify(heard));
      }
    });
  }

  // The same call without the reset runs into the client's time-out: the
  // plugin is slow enough that the progress above is what kept it alive.
  test('times out at the client without the reset', async () => {
    await assert.rejects(
      leader.client.callTool({ name: 'get_pages', arguments: {} }, undefined, { timeout: clientTimeoutMs, onprogress: () => {} }),
      /timed out/i,
    );
  });
});
