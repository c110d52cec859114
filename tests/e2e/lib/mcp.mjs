// Shared helpers for end-to-end tests of MCP servers on stdio: spawn a
// server, talk to it with the official SDK client or line by line, and run
// the MCP Inspector's command-line mode against it.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport, getDefaultEnvironment } from '@modelcontextprotocol/sdk/client/stdio.js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const e2eDir = path.resolve(here, '..');

// The path of a binary handed over by CTest; a clear failure when missing.
export function binFromEnv(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run these tests through ctest (label e2e)`);
  return value;
}

// Connects the SDK client to a server it spawns. Standard error of the
// server is collected (never left unread: a full pipe would stall it).
export async function connectClient(command, args = [], { env = {}, clientName = 'vd-e2e', cwd } = {}) {
  const transport = new StdioClientTransport({
    command,
    args,
    cwd,
    env: { ...getDefaultEnvironment(), ...env },
    stderr: 'pipe',
  });
  let stderr = '';
  transport.stderr?.on('data', (chunk) => { stderr += chunk.toString(); });
  const client = new Client({ name: clientName, version: '1.0.0' }, { capabilities: {} });
  await client.connect(transport);
  return {
    client,
    transport,
    stderr: () => stderr,
    close: () => client.close(),
  };
}

// A server process driven line by line, for checks below the SDK (exact
// ids, raw answers, exit status).
export class RawServer {
  constructor(command, args = [], { env = {}, cwd } = {}) {
    this.proc = spawn(command, args, { cwd, env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'pipe'] });
    this.stderr = '';
    this.proc.stderr.on('data', (c) => { this.stderr += c.toString(); });
    this.buffer = '';
    this.lines = [];
    this.waiters = [];
    this.exit = once(this.proc, 'exit').then(([code, signal]) => ({ code, signal }));
    this.proc.stdout.on('data', (chunk) => {
      this.buffer += chunk.toString();
      let nl;
      while ((nl = this.buffer.indexOf('\n')) >= 0) {
        const line = this.buffer.slice(0, nl);
        this.buffer = this.buffer.slice(nl + 1);
        const waiter = this.waiters.shift();
        if (waiter) waiter.resolve(line);
        else this.lines.push(line);
      }
    });
    this.proc.stdout.on('end', () => {
      for (const w of this.waiters.splice(0)) w.reject(new Error('server output ended'));
    });
  }

  send(message) {
    this.proc.stdin.write((typeof message === 'string' ? message : JSON.stringify(message)) + '\n');
  }

  // The next line written by the server (raw text).
  nextLine(timeoutMs = 20000) {
    if (this.lines.length) return Promise.resolve(this.lines.shift());
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no answer within ${timeoutMs} ms; stderr: ${this.stderr}`)), timeoutMs);
      this.waiters.push({
        resolve: (l) => { clearTimeout(timer); resolve(l); },
        reject: (e) => { clearTimeout(timer); reject(e); },
      });
    });
  }

  async next(timeoutMs) {
    return JSON.parse(await this.nextLine(timeoutMs));
  }

  async request(id, method, params) {
    this.send({ jsonrpc: '2.0', id, method, ...(params === undefined ? {} : { params }) });
    return this.next();
  }

  async initialize(id = 0, protocolVersion = '2025-11-25') {
    const answer = await this.request(id, 'initialize', {
      protocolVersion,
      capabilities: {},
      clientInfo: { name: 'vd-e2e-raw', version: '1.0.0' },
    });
    this.send({ jsonrpc: '2.0', method: 'notifications/initialized' });
    return answer;
  }

  // Closes standard input as clients do and waits for the exit.
  async endInput(timeoutMs = 20000) {
    this.proc.stdin.end();
    let timer;
    const timeout = new Promise((_, reject) => {
      timer = setTimeout(() => { this.proc.kill('SIGKILL'); reject(new Error('server did not exit after end of input')); }, timeoutMs);
    });
    try {
      return await Promise.race([this.exit, timeout]);
    } finally {
      clearTimeout(timer);
    }
  }

  kill() {
    if (this.proc.exitCode === null && this.proc.signalCode === null) this.proc.kill('SIGKILL');
  }
}

// The Inspector's command-line entry points: the release most tests use, and
// the newest one (installed under another name), whose --strict checks tool
// schemas for portability.
const inspectorCli = {
  stable: ['@modelcontextprotocol', 'inspector', 'cli', 'build', 'cli.js'],
  newest: ['inspector-strict', 'clients', 'launcher', 'build', 'index.js'],
};

// Runs the MCP Inspector in command-line mode against a server command:
// `inspectorArgs` are e.g. ['--method', 'tools/list']. Resolves with the
// exit code, the texts and the parsed standard output (null when it is not
// JSON).
export function runInspector(command, serverArgs = [], inspectorArgs = [], { env = {}, timeoutMs = 60000, release = 'stable' } = {}) {
  const cli = path.join(e2eDir, 'node_modules', ...inspectorCli[release]);
  return new Promise((resolve, reject) => {
    const proc = spawn(process.execPath, [cli, '--cli', command, ...serverArgs, ...inspectorArgs], {
      env: { ...process.env, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    proc.stdout.on('data', (c) => { stdout += c.toString(); });
    proc.stderr.on('data', (c) => { stderr += c.toString(); });
    const timer = setTimeout(() => { proc.kill('SIGKILL'); reject(new Error(`inspector timed out; stderr: ${stderr}`)); }, timeoutMs);
    proc.on('error', (e) => { clearTimeout(timer); reject(e); });
    proc.on('close', (code) => {
      clearTimeout(timer);
      let json = null;
      try { json = JSON.parse(stdout); } catch { /* left null */ }
      resolve({ code, stdout, stderr, json });
    });
  });
}
