// Routing of tool calls between several connected design files, seen from a
// real MCP client: one vellumdock leading on a test port, two simulated
// plugins (Checkout and Marketing), and a second copy following the first.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { binFromEnv } from './lib/mcp.mjs';
import { freePorts, tempHome, waitFor, startServer, Simulator, texts, jsonOf, listFiles } from './lib/cluster.mjs';

const vdBin = binFromEnv('VELLUMDOCK_BIN');
const simBin = binFromEnv('VD_SIM_BIN');

const checkout = { fileId: 'f1', fileName: 'Checkout' };
const marketing = { fileId: 'f2', fileName: 'Marketing' };

// The files named by a message that ends with their JSON list, by ID.
function briefsIn(text) {
  return JSON.parse(text.slice(text.indexOf('[{'))).sort((a, b) => a.fileId.localeCompare(b.fileId));
}

// Whether the current page of a file's document holds a node of this name.
async function pageHasNode(client, fileId, name) {
  const doc = jsonOf(await client.callTool({ name: 'get_document', arguments: { fileId } }));
  return JSON.stringify(doc).includes(JSON.stringify(name));
}

describe('two files, one leader, one follower', () => {
  let home;
  let port;
  let leader;
  let follower;
  const sims = [];

  before(async () => {
    home = tempHome();
    [port] = await freePorts(1);
    // The leader: the only candidate port is the test port.
    leader = await startServer(vdBin, { args: ['--port', String(port)], home: home.dir });
    for (const f of [checkout, marketing]) {
      sims.push(new Simulator(simBin, ['--port', String(port), '--file-id', f.fileId, '--file-name', f.fileName, '--version', '1.9.0'], { home: home.dir }));
    }
    await waitFor('both plugins listed', async () => (await listFiles(leader.client)).length === 2);
  });

  after(async () => {
    await Promise.all(sims.map((s) => s.stop()));
    await follower?.close().catch(() => {});
    await leader?.close().catch(() => {});
    home?.remove();
  });

  test('list_files: both files in connection order, none selected', async () => {
    const files = await listFiles(leader.client);
    for (const f of files) {
      assert.deepEqual(Object.keys(f), ['connectedAt', 'fileId', 'fileName', 'pluginVersion', 'selected']);
      assert.ok(!Number.isNaN(Date.parse(f.connectedAt)), f.connectedAt);
      assert.equal(f.pluginVersion, '1.9.0');
      assert.equal(f.selected, false);
    }
    assert.deepEqual(
      files.map((f) => ({ fileId: f.fileId, fileName: f.fileName })).sort((a, b) => a.fileId.localeCompare(b.fileId)),
      [checkout, marketing],
    );
    assert.ok(Date.parse(files[0].connectedAt) <= Date.parse(files[1].connectedAt));
  });

  test('without a choice, calls are refused with the list of files', async () => {
    for (const tool of ['get_document', 'get_pages']) {
      const r = await leader.client.callTool({ name: tool, arguments: {} });
      assert.equal(r.isError, true, tool);
      const [text] = texts(r);
      assert.match(text, /^several files connected — pass fileId or call select_file: /, tool);
      assert.deepEqual(briefsIn(text), [checkout, marketing], tool);
    }
  });

  test('select_file: refusals leave the selection alone', async () => {
    const cases = [
      { file: 'Nope', message: `no connected file matches "Nope"; connected: ` },
      // Names match exactly: case counts.
      { file: 'checkout', message: `no connected file matches "checkout"; connected: ` },
      { file: '', message: 'file is required' },
    ];
    for (const c of cases) {
      const r = await leader.client.callTool({ name: 'select_file', arguments: { file: c.file } });
      assert.equal(r.isError, true, c.file);
      const [text] = texts(r);
      assert.ok(text.startsWith(c.message), `${c.file}: ${text}`);
      if (c.message.endsWith('connected: ')) {
        assert.deepEqual(briefsIn(text.slice(c.message.length)), [checkout, marketing]);
      }
    }
    assert.ok((await listFiles(leader.client)).every((f) => !f.selected));
  });

  test('select_file by name and by ID routes later calls; an explicit fileId overrides', async () => {
    // By name: Checkout becomes the default; a frame made without fileId lands there.
    const byName = jsonOf(await leader.client.callTool({ name: 'select_file', arguments: { file: 'Checkout' } }));
    assert.deepEqual(byName, checkout);
    assert.deepEqual((await listFiles(leader.client)).filter((f) => f.selected).map((f) => f.fileId), ['f1']);
    const made = await leader.client.callTool({ name: 'create_frame', arguments: { name: 'OnlyInCheckout', x: 0, y: 0, width: 100, height: 80 } });
    assert.ok(!made.isError, texts(made).join());
    assert.equal(await pageHasNode(leader.client, 'f1', 'OnlyInCheckout'), true);
    assert.equal(await pageHasNode(leader.client, 'f2', 'OnlyInCheckout'), false);

    // An explicit fileId goes to the other file; the selection stays.
    const there = await leader.client.callTool({ name: 'create_frame', arguments: { fileId: 'f2', name: 'OnlyInMarketing', width: 10, height: 10 } });
    assert.ok(!there.isError, texts(there).join());
    assert.equal(await pageHasNode(leader.client, 'f2', 'OnlyInMarketing'), true);
    assert.equal(await pageHasNode(leader.client, 'f1', 'OnlyInMarketing'), false);
    assert.deepEqual((await listFiles(leader.client)).filter((f) => f.selected).map((f) => f.fileId), ['f1']);

    // By ID: Marketing becomes the default; a call without fileId reads its page.
    const byId = jsonOf(await leader.client.callTool({ name: 'select_file', arguments: { file: 'f2' } }));
    assert.deepEqual(byId, marketing);
    const doc = jsonOf(await leader.client.callTool({ name: 'get_document', arguments: {} }));
    assert.ok(JSON.stringify(doc).includes('"OnlyInMarketing"'));
    assert.ok(!JSON.stringify(doc).includes('"OnlyInCheckout"'));

    // A fileId that is not a string is dropped and the selection applies.
    const odd = jsonOf(await leader.client.callTool({ name: 'get_document', arguments: { fileId: 7 } }));
    assert.ok(JSON.stringify(odd).includes('"OnlyInMarketing"'));

    // An unknown explicit fileId is refused by the leader, naming the files.
    const unknown = await leader.client.callTool({ name: 'get_pages', arguments: { fileId: 'nope' } });
    assert.equal(unknown.isError, true);
    assert.match(texts(unknown)[0], /file "nope" not connected; connected: /);
  });

  test('a follower sees the same files and routes through the leader', async () => {
    // The follower's candidates: the leader's port first, so it follows it.
    follower = await startServer(vdBin, { home: home.dir, env: { VELLUMDOCK_TEST_PORTS: String(port) } });
    const files = await waitFor('the follower lists the files', async () => {
      const list = await listFiles(follower.client);
      return list.length === 2 ? list : null;
    });
    assert.deepEqual(files.map((f) => f.fileId).sort(), ['f1', 'f2']);
    // The selection belongs to each process: the follower has none yet.
    assert.ok(files.every((f) => !f.selected));
    const refused = await follower.client.callTool({ name: 'get_pages', arguments: {} });
    assert.equal(refused.isError, true);
    assert.match(texts(refused)[0], /^several files connected — pass fileId or call select_file: /);
    assert.deepEqual(briefsIn(texts(refused)[0]), [checkout, marketing]);

    assert.deepEqual(jsonOf(await follower.client.callTool({ name: 'select_file', arguments: { file: 'Checkout' } })), checkout);
    const made = await follower.client.callTool({ name: 'create_frame', arguments: { name: 'FromFollower', width: 5, height: 5 } });
    assert.ok(!made.isError, texts(made).join());
    assert.equal(await pageHasNode(leader.client, 'f1', 'FromFollower'), true);
    assert.equal(await pageHasNode(leader.client, 'f2', 'FromFollower'), false);
    assert.equal(await pageHasNode(follower.client, 'f2', 'FromFollower'), false);

    const unknown = await follower.client.callTool({ name: 'select_file', arguments: { file: 'Nope' } });
    assert.equal(unknown.isError, true);
    assert.match(texts(unknown)[0], /^no connected file matches "Nope"; connected: \[/);

    // The calls travelled through the leader's /rpc, not the follower's own bridge.
    // (Standard error is a pipe of its own: its lines may trail the answers.)
    await waitFor('the follower to log the proxied call', () => /proxy create_frame file=f1 /.test(follower.stderr()));
    await waitFor('the leader to log the forwarded call', () => /rpc create_frame nodeIDs=/.test(leader.stderr()));
  });

  test('the selected file disconnects: calls without fileId are refused until the next select_file', async () => {
    // The follower selected Checkout above; its plugin goes away.
    await sims[0].stop();
    await waitFor('Checkout to leave the list', async () => (await listFiles(leader.client)).length === 1);
    // Selecting a file that is gone is refused; the old selection stays.
    const again = await follower.client.callTool({ name: 'select_file', arguments: { file: 'f1' } });
    assert.equal(again.isError, true);
    assert.match(texts(again)[0], /^no connected file matches "f1"; connected: /);
    const stale = await follower.client.callTool({ name: 'get_pages', arguments: {} });
    assert.equal(stale.isError, true);
    assert.equal(texts(stale)[0], `file "f1" not connected; connected: ${JSON.stringify([marketing])}`);
    // The leader's own session chose Marketing earlier and is not affected.
    assert.ok(!(await leader.client.callTool({ name: 'get_pages', arguments: {} })).isError);
    // Choosing again routes to the remaining file.
    assert.deepEqual(jsonOf(await follower.client.callTool({ name: 'select_file', arguments: { file: 'Marketing' } })), marketing);
    const doc = jsonOf(await follower.client.callTool({ name: 'get_document', arguments: {} }));
    assert.ok(JSON.stringify(doc).includes('"OnlyInMarketing"'));
  });
});
