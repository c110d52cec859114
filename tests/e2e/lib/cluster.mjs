// Helpers for tests that run several processes at once: vellumdock copies
// driven by the SDK client, plugin simulators, free test ports, polling and
// the text of tool results.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { connectClient } from './mcp.mjs';

// The ports that real copies use; tests never touch them.
const productionPorts = new Set([21994, 21995, 21996, 21997, 21998]);

// `n` distinct ports that were free a moment ago, chosen by the system
// (never one of the production ports).
export async function freePorts(n) {
  const servers = [];
  const ports = [];
  try {
    while (ports.length < n) {
      const server = net.createServer();
      server.listen(0, '127.0.0.1');
      await once(server, 'listening');
      servers.push(server);
      const { port } = server.address();
      if (!productionPorts.has(port)) ports.push(port);
    }
  } finally {
    await Promise.all(servers.map((s) => new Promise((r) => s.close(r))));
  }
  return ports;
}

// A temporary home folder so that no test reads or writes the real one.
export function tempHome(prefix = 'vd-e2e-') {
  const dir = mkdtempSync(path.join(os.tmpdir(), prefix));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// Polls `probe` (sync or async) until it returns a truthy value; rejects
// after `timeoutMs` with `what` and the last error seen. A hang detector,
// not a timing check: bounds are generous.
export async function waitFor(what, probe, { timeoutMs = 20000, everyMs = 100 } = {}) {
  const end = Date.now() + timeoutMs;
  let lastError;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (e) {
      lastError = e;
    }
    if (Date.now() > end) {
      throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
    }
    await new Promise((r) => setTimeout(r, everyMs));
  }
}

// The environment of a vellumdock copy under test: its own home, no release
// look-up unless asked for.
export function serverEnv(home, extra = {}) {
  return {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    VELLUMDOCK_NO_UPDATE_CHECK: '1',
    ...extra,
  };
}

// Starts `vellumdock` (serve is the default command) under the SDK client.
// `env` values of undefined drop a variable the defaults would set.
export async function startServer(bin, { args = [], env = {}, home } = {}) {
  const merged = { ...serverEnv(home), ...env };
  for (const [k, v] of Object.entries(merged)) if (v === undefined) delete merged[k];
  const conn = await connectClient(bin, args, { env: merged });
  const pid = conn.transport.pid;
  return {
    ...conn,
    pid,
    // Ends the process at once, as a crash would.
    kill: () => { if (pid) { try { process.kill(pid, 'SIGKILL'); } catch { /* gone already */ } } },
  };
}

// A plugin simulator process; standard error is kept (it logs there). It
// pairs with the leader through the secret in `home` (the leader's home).
export class Simulator {
  constructor(bin, args = [], { home } = {}) {
    const env = home ? { ...process.env, HOME: home } : process.env;
    this.proc = spawn(bin, ['--verbose', ...args], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    this.log = '';
    this.proc.stderr.on('data', (c) => { this.log += c.toString(); });
    this.exited = once(this.proc, 'exit');
  }

  // How many times it has connected so far (its verbose log says so).
  connections() {
    return (this.log.match(/connected to port \d+/g) ?? []).length;
  }

  async stop() {
    if (this.proc.exitCode !== null || this.proc.signalCode !== null) return;
    this.proc.kill('SIGTERM');
    const timer = setTimeout(() => this.proc.kill('SIGKILL'), 5000);
    await this.exited;
    clearTimeout(timer);
  }
}

// The text items of a tool result.
export function texts(result) {
  return (result.content ?? []).filter((c) => c.type === 'text').map((c) => c.text);
}

// The first text item of a successful result parsed as JSON; fails with the
// result when the call did not succeed.
export function jsonOf(result) {
  if (result.isError) throw new Error(`tool error: ${texts(result).join(' | ')}`);
  return JSON.parse(texts(result)[0]);
}

// The files the leader sees, through `list_files` of a client.
export async function listFiles(client) {
  return jsonOf(await client.callTool({ name: 'list_files', arguments: {} })).files;
}
