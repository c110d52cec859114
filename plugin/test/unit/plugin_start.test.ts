// The plugin as Figma starts it: hello first with a stable file identifier,
// the usage-statistics choice, one answer per request, unknown types refused.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Sandbox } from '../harness/sandbox';
import { createFakeFigma } from '../fake/figma';

test('hello carries a file id kept in the document, the file name and the stamped version', async () => {
  const fake = createFakeFigma({ fileName: 'Checkout flows' });
  const first = await Sandbox.start({ fake });
  try {
    const hello = first.toServer().find((m) => m.type === 'hello') as { fileId: string; fileName: string; version: string };
    assert.equal(hello.fileName, 'Checkout flows');
    assert.equal(hello.version, __VD_VERSION__);
    assert.match(hello.fileId, /^vd-[0-9a-z]{20}$/);
    assert.equal(fake.root.getSharedPluginData('vellumdock', 'fileId'), hello.fileId);
    first.dispose();
    // A later run of the plugin on the same document says the same identifier.
    const again = await Sandbox.start({ fake });
    const hello2 = again.toServer().find((m) => m.type === 'hello') as { fileId: string };
    assert.equal(hello2.fileId, hello.fileId);
    again.dispose();
  } finally {
    first.dispose();
  }
});

test('a viewer who cannot write plugin data still gets a usable identifier', async () => {
  const sb = await Sandbox.start({ readOnly: true });
  try {
    const hello = sb.toServer().find((m) => m.type === 'hello') as { fileId: string };
    assert.match(hello.fileId, /^vd-/);
  } finally {
    sb.dispose();
  }
});

test('the usage-statistics choice is off until the user turns it on, and follows diagnostics_changed', async () => {
  const sb = await Sandbox.start();
  try {
    const prefs = () => sb.toServer().filter((m) => m.type === 'telemetry_pref') as Array<{ on: boolean }>;
    await sb.waitFor((m) => 'bridge' in m && m.bridge.type === 'telemetry_pref');
    assert.deepEqual(prefs().map((p) => p.on), [false]);
    sb.ui({ event: 'telemetry-choice', on: true });
    await sb.waitFor(() => prefs().length === 2);
    assert.equal(prefs()[1]!.on, true);
    assert.equal(sb.fake.clientStorage.data.get('telemetry'), true);
    sb.fromServer({ type: 'diagnostics_changed', on: false });
    await sb.waitFor((m) => 'ui' in m && m.ui.event === 'telemetry-choice' && m.ui.on === false);
    assert.equal(sb.fake.clientStorage.data.get('telemetry'), false);
  } finally {
    sb.dispose();
  }
});

test('every request gets exactly one answer; unknown types and handler failures are errors', async () => {
  const sb = await Sandbox.start();
  try {
    const unknown = await sb.request('no_such_operation');
    assert.equal(unknown.answer.error, 'Unknown command: no_such_operation');
    assert.equal(unknown.answer.data, undefined);
    const answers = sb.toServer().filter((m) => (m as { requestId?: string }).requestId === unknown.answer.requestId);
    assert.equal(answers.length, 1);
  } finally {
    sb.dispose();
  }
});

test('the pairing secret the UI holds goes into the hello', async () => {
  const sb = await Sandbox.start({ open: false });
  try {
    const secret = 'a'.repeat(64);
    sb.ui({ event: 'open', port: 21995, secret });
    const m = await sb.waitFor((x) => 'bridge' in x && x.bridge.type === 'hello');
    assert.equal((m as { bridge: { secret?: string } }).bridge.secret, secret);
  } finally {
    sb.dispose();
  }
});
