// A vellumdock server with the plugin simulator connected to it, driven by
// the official SDK client: each test gets its own port, home folder and
// working directory, and both processes are ended by their own handles.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { binFromEnv, connectClient } from './mcp.mjs';

// Outside the leader ports 21994-21998 that a real setup may be using.
function testPort() {
  return 30000 + Math.floor(Math.random() * 20000);
}

// Starts vellumdock on a fresh port with `cwd` (a new temp folder when not
// given) and the simulator for file f1 "Demo"; resolves once a tool call
// reaches the simulated plugin.
export async function startWithPlugin({ cwd } = {}) {
  const vellumdock = binFromEnv('VELLUMDOCK_BIN');
  const simBin = binFromEnv('VD_SIM_BIN');
  const root = mkdtempSync(path.join(os.tmpdir(), 'vd-e2e-sim-'));
  const home = path.join(root, 'home');
  const workDir = cwd ?? path.join(root, 'work');
  for (const d of [home, workDir]) mkdirSync(d, { recursive: true });
  const port = String(testPort());
  const env = { HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), TMPDIR: root };

  const conn = await connectClient(vellumdock, ['--port', port], { env, cwd: workDir });
  const sim = spawn(simBin, ['--port', port, '--file-id', 'f1', '--file-name', 'Demo'], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let simErr = '';
  sim.stderr.on('data', (c) => { simErr += c.toString(); });

  const h = {
    client: conn.client,
    root,
    workDir,
    serverStderr: conn.stderr,
    simStderr: () => simErr,
    // The tool's result; the text parsed as JSON when it is JSON.
    async call(name, args = {}) {
      const r = await conn.client.callTool({ name, arguments: args });
      const text = r.content?.find((c) => c.type === 'text')?.text ?? '';
      let json;
      try { json = JSON.parse(text); } catch { json = undefined; }
      return { isError: r.isError === true, text, json, content: r.content };
    },
    // The parsed result of a call that must succeed.
    async ok(name, args = {}) {
      const r = await h.call(name, args);
      if (r.isError) throw new Error(`${name} failed: ${r.text}`);
      return r.json;
    },
    async stop() {
      if (sim.exitCode === null && sim.signalCode === null) sim.kill('SIGTERM');
      await conn.close().catch(() => {});
      rmSync(root, { recursive: true, force: true });
    },
  };

  // A hang detector, not a timing: the plugin normally joins within a second.
  const deadline = Date.now() + 30000;
  for (;;) {
    const r = await h.call('get_pages');
    if (!r.isError) break;
    if (Date.now() > deadline) {
      await h.stop();
      throw new Error(`plugin simulator never answered: ${r.text}\nserver: ${conn.stderr()}\nsim: ${simErr}`);
    }
    await new Promise((res) => setTimeout(res, 200));
  }
  return h;
}
