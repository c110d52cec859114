// The plugin's connection end to end: the MCP SDK client → vellumdock → the
// WebSocket → the built ui.html in headless Chromium → the built code.js in
// the sandbox with a fake document. Finding the leader, the status view, two
// windows of one file, a new leader, and what local network access blocks.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Browser } from './harness/browser';
import { smallDocument } from './harness/document';
import { RunningPlugin } from './harness/plugin';
import { Vellumdock, freePorts, waitFor } from './harness/vellumdock';

// Screenshots stay for a look after the run (build/ is rebuilt by the next one).
const shots = path.join(__VD_PLUGIN_ROOT__, 'build', 'e2e-shots');
mkdirSync(shots, { recursive: true });

describe('one plugin window', () => {
  let browser: Browser;
  let vd: Vellumdock;
  let plugin: RunningPlugin;
  let fileId: string;

  before(async () => {
    browser = await Browser.launch();
    vd = await Vellumdock.start();
    const doc = await smallDocument();
    plugin = await RunningPlugin.open(browser, { fake: doc.fake, ports: vd.ports, home: vd.home });
    const files = await vd.identifiedFiles(1).catch((err: Error) => {
      throw new Error(`${err.message}\nUI:\n${plugin.diagnostics()}\nvellumdock:\n${vd.stderr()}`);
    });
    fileId = files[0]!.fileId;
  });
  after(async () => {
    await plugin?.close();
    await vd?.stop();
    await browser?.close();
  });

  test('list_files shows the file with its name and the plugin version', async () => {
    const [file, ...rest] = await vd.files();
    assert.deepEqual(rest, []);
    assert.equal(file!.fileName, 'Checkout file');
    assert.equal(file!.pluginVersion, __VD_VERSION__);
    assert.equal(file!.fileId, plugin.fake.root.getSharedPluginData('vellumdock', 'fileId'));
    assert.match(fileId, /^vd-[0-9a-z]{20}$/);
  });

  test('the status view shows the connection, its port and the server version', async (t) => {
    const port = vd.leaderPort();
    assert.ok(port && vd.ports.includes(port), `leads on a test port: ${vd.stderr()}`);
    const serverVersion = vd.client.getServerVersion()?.version;
    assert.ok(serverVersion);
    const view = await waitFor('the server version in the view', async () => {
      const v = await plugin.view();
      return v.server !== '—' ? v : undefined;
    });
    assert.deepEqual(view, {
      dot: 'dot connected',
      state: `Connected on port ${port}`,
      file: 'Checkout file',
      server: `vellumdock ${serverVersion}`,
      hint: null,
      error: null,
      parked: false,
    });
    const file = path.join(shots, 'connected.png');
    const png = await plugin.ui().screenshot(file);
    assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
    t.diagnostic(`screenshot: ${file}`);
  });

  test('the UI connected once and said hello through the main thread', async () => {
    assert.deepEqual(
      plugin.uiEvents('open').map((e) => e.port),
      [vd.leaderPort()],
    );
    // The log is written by its own thread and read through a pipe: the lines
    // may arrive after the answers that followed them.
    const hello = new RegExp(`\\[bridge\\] file ${fileId} \\(Checkout file\\) connected$`);
    await waitFor('the hello in the log', () => vd.count(hello) > 0);
    assert.equal(vd.count(/\[bridge\] plugin connected from/), 1, vd.stderr());
    assert.equal(vd.count(hello), 1, vd.stderr());
  });
});

/** Runs `body`; a failure carries vellumdock's log and the windows' consoles. */
async function explained(vd: Vellumdock, plugins: RunningPlugin[], body: () => Promise<void>): Promise<void> {
  try {
    await body();
  } catch (err) {
    const windows = plugins.map((p, i) => `window ${i + 1}:\n${p.diagnostics()}`).join('\n');
    if (err instanceof Error) err.message += `\nvellumdock:\n${vd.stderr()}\n${windows}`;
    throw err;
  }
}

describe('two windows of one file', () => {
  let browser: Browser;
  let vd: Vellumdock;
  const plugins: RunningPlugin[] = [];

  before(async () => {
    browser = await Browser.launch();
    vd = await Vellumdock.start();
  });
  after(async () => {
    for (const p of plugins) await p.close();
    await vd?.stop();
    await browser?.close();
  });

  test('the older window parks and stays parked; it comes back when the newer one closes', () =>
    explained(vd, plugins, async () => {
      const first = await smallDocument();
      const older = await RunningPlugin.open(browser, { fake: first.fake, ports: vd.ports, home: vd.home });
      plugins.push(older);
      const files = await vd.identifiedFiles(1);
      const fileId = files[0]!.fileId;

      // The same document open in a second window: the same stored file identifier.
      const second = await smallDocument();
      second.fake.root.setSharedPluginData('vellumdock', 'fileId', fileId);
      const newer = await RunningPlugin.open(browser, { fake: second.fake, ports: vd.ports, home: vd.home });
      plugins.push(newer);

      await waitFor('the older window to park', async () => (await older.view()).parked);
      const parked = await older.view();
      assert.equal(parked.state, 'Connected in another window');
      assert.equal(parked.dot, 'dot parked');
      assert.equal((await newer.view()).state, `Connected on port ${vd.leaderPort()}`);
      await older.ui().screenshot(path.join(shots, 'parked.png'));

      // Long enough for several checks of the parked window and several back-off
      // rounds, were it reconnecting: the connections stay as they are.
      await new Promise((r) => setTimeout(r, 8000));
      assert.equal(vd.count(/\[bridge\] plugin connected from/), 2, vd.stderr());
      assert.equal(vd.count(/connected \(replaced previous connection\)/), 1, vd.stderr());
      assert.equal(older.uiEvents('open').length, 1);
      assert.equal(newer.uiEvents('open').length, 1);
      assert.equal((await older.view()).parked, true);
      assert.equal((await vd.files()).length, 1);

      // The newer window closes: the file is no longer listed, the parked window connects again.
      await newer.close();
      plugins.pop();
      await waitFor('the parked window to reconnect', async () => (await older.view()).state.startsWith('Connected on port'));
      // The view can show the connection before the relay has passed on the UI's "open" event.
      await waitFor('the second open event', async () => older.uiEvents('open').length >= 2);
      assert.equal(older.uiEvents('open').length, 2);
      const again = await vd.identifiedFiles(1);
      assert.equal(again[0]!.fileId, fileId);
    }),
  );

  test('"Connect this window" takes the file back, and the other window parks', () =>
    explained(vd, plugins, async () => {
      const [older] = plugins;
      assert.ok(older);
      const fileId = (await vd.files())[0]!.fileId;
      const other = await smallDocument();
      other.fake.root.setSharedPluginData('vellumdock', 'fileId', fileId);
      const newer = await RunningPlugin.open(browser, { fake: other.fake, ports: vd.ports, home: vd.home });
      plugins.push(newer);
      await waitFor('the older window to park', async () => (await older.view()).parked);

      await older.ui().evaluate('document.getElementById("connect").click()');
      await waitFor('the newer window to park', async () => (await newer.view()).parked);
      assert.match((await older.view()).state, /^Connected on port/);
      assert.equal(newer.uiEvents('open').length, 1);
    }),
  );
});

describe('a new leader', () => {
  test('when the leader goes away the UI finds the process that leads next', async () => {
    const ports = await freePorts(3);
    const browser = await Browser.launch();
    const leader = await Vellumdock.start({ ports });
    const follower = await Vellumdock.start({ ports, home: leader.home });
    let plugin: RunningPlugin | undefined;
    try {
      await waitFor('the second process to follow', () => /role: FOLLOWER/.test(follower.stderr()));
      const doc = await smallDocument();
      plugin = await RunningPlugin.open(browser, { fake: doc.fake, ports, home: leader.home });
      await follower.identifiedFiles(1);

      leader.kill();
      await waitFor('the follower to lead', () => follower.leaderPort(), 60_000);
      await follower.identifiedFiles(1, 60_000);
      const v = await plugin.view();
      assert.equal(v.state, `Connected on port ${follower.leaderPort()}`);
      assert.equal(plugin.uiEvents('open').length, 2);
      const [file] = await follower.files();
      assert.equal(file!.pluginVersion, __VD_VERSION__, 'the hello reached the new leader');
    } finally {
      await plugin?.close();
      await leader.stop().catch(() => {});
      await follower.stop();
      await browser.close();
    }
  });
});

describe('local network access', () => {
  // A host page in the public address space, as a plugin frame under figma.com in a browser.
  const cases = [
    { name: 'blocked: the UI finds nothing and shows the hint', localNetworkChecks: true, connects: false },
    { name: 'with the checks off the same frame connects', localNetworkChecks: false, connects: true },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const browser = await Browser.launch({ addressSpace: 'public', localNetworkChecks: c.localNetworkChecks });
      const vd = await Vellumdock.start();
      const doc = await smallDocument();
      const plugin = await RunningPlugin.open(browser, { fake: doc.fake, ports: vd.ports, home: vd.home });
      try {
        if (c.connects) {
          await waitFor('the connection', async () => (await plugin.view()).state.startsWith('Connected'));
        } else {
          const v = await waitFor('the hint', async () => {
            const view = await plugin.view();
            return view.hint ? view : undefined;
          });
          assert.equal(v.state, 'Searching for vellumdock…');
          assert.match(v.hint!, /^No vellumdock answers on ports? [\d, –]+\. .*local network access/);
          assert.ok(v.hint!.includes(String(vd.ports[0])), v.hint!);
          await plugin.ui().screenshot(path.join(shots, 'nothing-answers.png'));
          assert.equal(vd.count(/plugin connected from/), 0);
          assert.deepEqual(plugin.uiEvents('open'), []);
        }
      } finally {
        await plugin.close();
        await vd.stop();
        await browser.close();
      }
    });
  }
});
