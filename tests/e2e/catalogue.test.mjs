// The tool catalogue end to end: a real MCP client drives vellumdock, which
// leads on a private port, and the simulated plugin connected to it answers
// from its in-memory design file.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { binFromEnv, connectClient, runInspector } from './lib/mcp.mjs';

const vellumdock = binFromEnv('VELLUMDOCK_BIN');
const simBin = binFromEnv('VD_SIM_BIN');

// Away from the leader range 21994-21998, so a developer's own copy is never
// disturbed and never answers.
const port = 30000 + Math.floor(Math.random() * 20000);

// The relayed catalogue, in the order the agent sees it.
const catalogue = [
  'get_document', 'get_pages', 'get_metadata', 'get_selection', 'get_node', 'get_nodes_info',
  'get_design_context', 'search_nodes', 'scan_text_nodes', 'scan_nodes_by_types', 'get_reactions',
  'get_viewport', 'get_fonts',
  'get_styles', 'get_variable_defs', 'get_local_components', 'get_annotations', 'export_tokens',
  'apply_ops',
  'create_frame', 'create_rectangle', 'create_ellipse', 'create_text', 'import_image', 'import_svg',
  'create_component', 'create_section',
  'create_screen_state', 'arrange_frames',
  'set_text', 'set_text_properties', 'set_fills', 'set_strokes', 'move_nodes', 'resize_nodes', 'rename_node',
  'clone_node', 'set_opacity', 'set_corner_radius', 'set_auto_layout', 'set_layout_sizing', 'delete_nodes',
  'set_visible', 'lock_nodes', 'unlock_nodes', 'rotate_nodes', 'reorder_nodes', 'set_blend_mode',
  'set_constraints', 'reparent_nodes', 'batch_rename_nodes', 'find_replace_text',
  'create_paint_style', 'create_text_style', 'create_effect_style', 'create_grid_style', 'update_paint_style',
  'delete_style', 'apply_style_to_node', 'set_effects', 'bind_variable_to_node',
  'create_variable_collection', 'add_variable_mode', 'create_variable', 'set_variable_value', 'delete_variable',
  'navigate_to_page', 'group_nodes', 'ungroup_nodes', 'create_instance', 'set_instance_properties',
  'combine_as_variants', 'swap_component', 'detach_instance',
  'set_reactions', 'remove_reactions',
  'setup_design_document', 'add_page', 'delete_page', 'rename_page',
];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A tool call whose result must be data: the parsed JSON text.
async function call(client, name, args = {}) {
  const r = await client.callTool({ name, arguments: args });
  const text = r.content?.[0]?.text ?? '';
  assert.notEqual(r.isError, true, `${name} failed: ${text}`);
  return JSON.parse(text);
}

// A tool call that must fail: the error text.
async function callFails(client, name, args = {}) {
  const r = await client.callTool({ name, arguments: args });
  assert.equal(r.isError, true, `${name} succeeded: ${r.content?.[0]?.text}`);
  return r.content[0].text;
}

describe('catalogue through vellumdock and the simulated plugin', () => {
  let home;
  let conn;
  let sim;
  let simLog = '';
  const env = () => ({ HOME: home, USERPROFILE: home, VELLUMDOCK_NO_UPDATE_CHECK: '1', TMPDIR: home });

  before(async () => {
    home = mkdtempSync(path.join(tmpdir(), 'vd-catalogue-'));
    conn = await connectClient(vellumdock, ['--port', String(port)], { env: env(), cwd: home });
    sim = spawn(simBin, ['--port', String(port), '--file-id', 'f1', '--file-name', 'Demo'], {
      env: { ...process.env, ...env() },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    sim.stderr.on('data', (c) => { simLog += c.toString(); });
    // The plugin finds the leader and says hello; a generous bound only
    // catches a hang.
    const deadline = Date.now() + 30000;
    for (;;) {
      const { files } = await call(conn.client, 'list_files');
      if (files.some((f) => f.fileId === 'f1')) break;
      if (Date.now() > deadline) throw new Error(`the simulated plugin never connected:\n${simLog}\n${conn.stderr()}`);
      await sleep(200);
    }
  });

  after(async () => {
    if (sim && sim.exitCode === null && sim.signalCode === null) sim.kill('SIGTERM');
    await conn?.close();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  test('list_files names the simulated file', async () => {
    const { files } = await call(conn.client, 'list_files');
    assert.equal(files.length, 1);
    assert.equal(files[0].fileName, 'Demo');
  });

  test('tools/list: the catalogue in order, each with fileId and closed-world annotations', async () => {
    const { tools } = await conn.client.listTools();
    const names = tools.map((t) => t.name);
    const positions = catalogue.map((n) => names.indexOf(n));
    catalogue.forEach((n, i) => assert.ok(positions[i] >= 0, `${n} is missing`));
    for (let i = 1; i < positions.length; i++) {
      assert.ok(positions[i] > positions[i - 1], `${catalogue[i]} comes before ${catalogue[i - 1]}`);
    }
    for (const t of tools.filter((x) => catalogue.includes(x.name))) {
      assert.equal(t.inputSchema.type, 'object', t.name);
      assert.equal(t.inputSchema.properties?.fileId?.type, 'string', `${t.name} has no fileId`);
      assert.ok(!(t.inputSchema.required ?? []).includes('fileId'), `${t.name} requires fileId`);
    }
    // Every tool, relayed or not, is closed-world and says whether it only reads.
    for (const t of tools) {
      assert.equal(t.annotations?.openWorldHint, false, `${t.name} openWorldHint`);
      assert.equal(typeof t.annotations?.readOnlyHint, 'boolean', `${t.name} readOnlyHint`);
    }
    const readOnly = (n) => tools.find((t) => t.name === n).annotations.readOnlyHint;
    assert.equal(readOnly('get_node'), true);
    assert.equal(readOnly('apply_ops'), false);
  });

  test('build a screen with apply_ops, read it back, change and delete parts', async () => {
    const c = conn.client;
    const page = (await call(c, 'get_metadata')).currentPage.id;
    const screen = await call(c, 'create_frame', { name: 'Login', width: 390, height: 844, fillColor: '#FFFFFF', fileId: 'f1' });
    assert.match(screen.id, /^\d+:\d+$/);
    assert.equal(screen.parentId, page);

    const batch = await call(c, 'apply_ops', {
      parentId: screen.id,
      ops: [
        { op: 'create_frame', as: 'form', name: 'Form', layoutMode: 'VERTICAL', itemSpacing: 12, paddingTop: 24 },
        { op: 'create_text', as: 'title', parentId: '@form', text: 'Sign in', fontSize: 24 },
        { op: 'create_text', parentId: '@form', text: 'Email' },
        { op: 'create_frame', as: 'button', parentId: '@form', name: 'Button', fillColor: '#3366FF' },
        { op: 'create_text', as: 'label', parentId: '@button', text: 'Continue', fillColor: '#FFFFFF' },
        { op: 'set_fills', nodeId: '@form', color: '#F5F5F5' },
      ],
    });
    assert.equal(batch.created.length, 6);
    assert.equal(batch.ok, true);
    const [form, title, email, button, label] = batch.created;
    for (const id of [form, title, email, button, label]) assert.match(id, /^\d+:\d+$/);
    assert.equal(batch.created[5], null);

    // The design context: the screen's tree as built, the form under the root.
    const ctx = await call(c, 'get_design_context', { nodeIds: [screen.id], depth: 3 });
    assert.equal(ctx.context.length, 1);
    const root = ctx.context[0];
    assert.equal(root.id, screen.id);
    assert.equal(root.children.length, 1);
    const formNode = root.children[0];
    assert.equal(formNode.id, form);
    assert.equal(formNode.layoutMode, 'VERTICAL');
    assert.deepEqual(formNode.children.map((n) => n.id), [title, email, button]);
    assert.deepEqual(formNode.children[2].children.map((n) => n.characters), ['Continue']);
    assert.equal(formNode.fills[0].color.r, 0xF5 / 255);

    const info = await call(c, 'get_nodes_info', { nodeIds: [title, label] });
    assert.deepEqual(info.map((n) => [n.type, n.characters]), [['TEXT', 'Sign in'], ['TEXT', 'Continue']]);

    // Changes, each seen by the next read.
    const changes = [
      { tool: 'set_text', args: { nodeId: title, text: 'Welcome back' }, id: title, check: (n) => assert.equal(n.characters, 'Welcome back') },
      { tool: 'set_fills', args: { nodeId: button, color: '#00AA00' }, id: button, check: (n) => assert.equal(n.fills[0].color.g, 0xAA / 255) },
      { tool: 'move_nodes', args: { nodeIds: [screen.id], x: 500, y: 40 }, id: screen.id, check: (n) => assert.deepEqual([n.bounds.x, n.bounds.y], [500, 40]) },
      { tool: 'resize_nodes', args: { nodeIds: [button], width: 342, height: 48 }, id: button, check: (n) => assert.deepEqual([n.bounds.width, n.bounds.height], [342, 48]) },
      { tool: 'rename_node', args: { nodeId: button, name: 'Button/Primary' }, id: button, check: (n) => assert.equal(n.name, 'Button/Primary') },
    ];
    for (const ch of changes) {
      await call(c, ch.tool, ch.args);
      ch.check(await call(c, 'get_node', { nodeId: ch.id }));
    }
    // Moving a child of an auto-layout frame fails for that node only.
    const moved = await call(c, 'move_nodes', { nodeIds: [email], x: 0, y: 0 });
    assert.equal(moved.moved, 0);
    assert.match(moved.results[0].error, /auto-layout/);

    // Deleting the button takes its label; the rest stays.
    const del = await call(c, 'delete_nodes', { nodeIds: [button] });
    assert.deepEqual(del.deleted, [button]);
    for (const id of [button, label]) {
      assert.equal(await callFails(c, 'get_node', { nodeId: id }), `Node not found: ${id}`);
    }
    const after = await call(c, 'get_design_context', { nodeIds: [form], depth: 1 });
    assert.deepEqual(after.context[0].children.map((n) => n.id), [title, email]);

    // The hyphenated form of an ID is accepted and normalised on the way.
    const byHyphen = await call(c, 'get_node', { nodeId: title.replace(':', '-') });
    assert.equal(byHyphen.id, title);
  });

  test('a failing operation stops the batch and says where', async () => {
    const c = conn.client;
    const base = await call(c, 'create_frame', { name: 'Scratch' });
    const out = await call(c, 'apply_ops', {
      parentId: base.id,
      ops: [
        { op: 'create_rectangle', as: 'r' },
        { op: 'set_text', nodeId: '@r', text: 'not text' },
        { op: 'create_ellipse' },
      ],
    });
    assert.equal(out.ok, false);
    assert.equal(out.failedIndex, 1);
    assert.equal(out.created.length, 2);
    assert.match(out.error, /^ops\[1\] \(set_text\) failed: Node \d+:\d+ is a RECTANGLE, not a TEXT node$/);
    const kids = (await call(c, 'get_node', { nodeId: base.id })).children;
    assert.deepEqual(kids.map((k) => k.type), ['RECTANGLE']);
  });

  test('errors of the plugin and of the server come back as error results', async () => {
    const c = conn.client;
    const cases = [
      { tool: 'get_node', args: { nodeId: '1:99' }, want: /^Node not found: 1:99$/ },
      { tool: 'set_fills', args: { nodeId: '1:99', color: '#000000' }, want: /Node not found: 1:99/ },
      { tool: 'apply_ops', args: { parentId: 'nope', ops: [{ op: 'create_frame' }] }, want: /^parentId must be a node ID/ },
      { tool: 'get_node', args: { nodeId: '1:2', fileId: 'other' }, want: /other/ },
    ];
    for (const k of cases) assert.match(await callFails(c, k.tool, k.args), k.want, JSON.stringify(k));
  });

  test('the MCP Inspector lists the same tools', async () => {
    // Its own copy of vellumdock follows the leader of this test's port.
    const r = await runInspector(vellumdock, ['--port', String(port)], ['--method', 'tools/list'], { env: env() });
    assert.equal(r.code, 0, r.stderr);
    assert.ok(r.json, r.stdout);
    const names = r.json.tools.map((t) => t.name);
    for (const n of catalogue) assert.ok(names.includes(n), `${n} missing from the Inspector's list`);
  });
});
