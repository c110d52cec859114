// Every configuration file that setup writes, for every client and scope, read
// back by the parser of the client's own ecosystem: JSON with comments by
// Microsoft's jsonc-parser (as VS Code and its forks read them), Codex's TOML
// by smol-toml. Files start out holding the user's own comments and servers,
// which must survive.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, mkdirSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { parse as parseJsonc, printParseErrorCode } from 'jsonc-parser';
import { parse as parseToml } from 'smol-toml';

function helperBinary() {
  if (process.env.VD_WRITE_CLIENT_CONFIGS_BIN) return process.env.VD_WRITE_CLIENT_CONFIGS_BIN;
  const nextToProgram = process.env.VELLUMDOCK_BIN
    ? join(dirname(process.env.VELLUMDOCK_BIN), 'tests/clientconfig/vd_write_client_configs')
    : null;
  const candidates = [nextToProgram, new URL('../../build/tests/clientconfig/vd_write_client_configs', import.meta.url).pathname];
  return candidates.find((p) => p && existsSync(p));
}

// The server container of each JSON client and whether the command line is
// one array.
const DIALECTS = {
  'claude-code': { key: 'mcpServers', fields: { type: 'stdio' } },
  antigravity: { key: 'mcpServers', fields: {} },
  opencode: { key: 'mcp', fields: { type: 'local', enabled: true }, commandArray: true },
  cursor: { key: 'mcpServers', fields: { type: 'stdio' } },
  vscode: { key: 'servers', fields: { type: 'stdio' } },
  gemini: { key: 'mcpServers', fields: {} },
  windsurf: { key: 'mcpServers', fields: {} },
  kiro: { key: 'mcpServers', fields: {} },
  cline: { key: 'mcpServers', fields: { disabled: false } },
  zed: { key: 'context_servers', fields: { env: {} } },
  qwen: { key: 'mcpServers', fields: {} },
};

const ARGS = ['--port', '21995'];

function runHelper(home, project) {
  const bin = helperBinary();
  assert.ok(bin, 'vd_write_client_configs is not built (ninja vd_write_client_configs)');
  const out = execFileSync(bin, [home, project, 'vellumdock', ...ARGS], { encoding: 'utf8' });
  return out
    .trim()
    .split('\n')
    .map((line) => {
      const [client, scope, ...rest] = line.split(' ');
      return { client, scope, path: rest.join(' ') };
    });
}

function parseStrictJsonc(text, path) {
  const errors = [];
  const value = parseJsonc(text, errors, { allowTrailingComma: true, disallowComments: false });
  assert.deepEqual(
    errors.map((e) => `${printParseErrorCode(e.error)} at ${e.offset}`),
    [],
    `${path} does not parse as JSON with comments`,
  );
  return value;
}

function checkJsonEntry(client, value, path, userFields = []) {
  const d = DIALECTS[client];
  assert.ok(d, `no dialect for ${client}`);
  const entry = value?.[d.key]?.vellumdock;
  assert.ok(entry, `${path}: no ${d.key}.vellumdock`);
  if (d.commandArray) {
    assert.deepEqual(entry.command, ['vellumdock', ...ARGS], path);
    assert.equal(entry.args, undefined, path);
  } else {
    assert.equal(entry.command, 'vellumdock', path);
    assert.deepEqual(entry.args, ARGS, path);
  }
  for (const [k, v] of Object.entries(d.fields)) {
    // A setting the user made (Zed's env) wins over our default.
    if (!userFields.includes(k)) assert.deepEqual(entry[k], v, `${path}: ${k}`);
  }
}

function withTempDirs(fn) {
  const base = mkdtempSync(join(tmpdir(), 'vd-e2e-clientconfig-'));
  const home = join(base, 'home');
  const project = join(base, 'project');
  mkdirSync(home, { recursive: true });
  mkdirSync(project, { recursive: true });
  try {
    fn(home, project);
  } finally {
    rmSync(base, { recursive: true, force: true });
  }
}

test('fresh configuration files parse with the clients\' own parsers', () => {
  withTempDirs((home, project) => {
    const written = runHelper(home, project);
    assert.ok(written.length >= 18, `only ${written.length} files written`);
    for (const { client, path } of written) {
      const text = readFileSync(path, 'utf8');
      if (client === 'codex') {
        const doc = parseToml(text);
        assert.equal(doc.mcp_servers.vellumdock.command, 'vellumdock');
        assert.deepEqual(doc.mcp_servers.vellumdock.args, ARGS);
      } else {
        checkJsonEntry(client, parseStrictJsonc(text, path), path);
      }
    }
  });
});

test('existing files keep the user\'s comments and servers', () => {
  withTempDirs((home, project) => {
    // Learn the paths first, then put the user's content in each of them.
    const paths = runHelper(home, project);
    for (const { client, path } of paths) {
      mkdirSync(dirname(path), { recursive: true });
      if (client === 'codex') {
        writeFileSync(
          path,
          '# my codex settings\nmodel = "o4-mini"\n\n[mcp_servers.github]\ncommand = "gh-mcp" # read only\n\n' +
            '# BEGIN loom-ink managed configuration\n[mcp_servers.loom-ink]\ncommand = "loom-ink"\n' +
            '# END loom-ink managed configuration\n',
        );
        continue;
      }
      const { key } = DIALECTS[client];
      writeFileSync(
        path,
        `// keep: top comment\n{\n  "editor.tabSize": 2, /* keep: inline */\n  "${key}": {\n` +
          `    // keep: about github\n    "github": { "command": "gh-mcp", "args": ["--ro"] },\n` +
          `    "loom-ink": { "command": "loom-ink", "env": { "TOKEN": "x" } }, // keep: legacy note\n  },\n}\n`,
      );
    }
    const written = runHelper(home, project);
    assert.deepEqual(written, paths);
    for (const { client, path } of written) {
      const text = readFileSync(path, 'utf8');
      if (client === 'codex') {
        assert.match(text, /# my codex settings/);
        assert.match(text, /# read only/);
        assert.doesNotMatch(text, /loom-ink/);
        const doc = parseToml(text);
        assert.equal(doc.model, 'o4-mini');
        assert.equal(doc.mcp_servers.github.command, 'gh-mcp');
        assert.equal(doc.mcp_servers.vellumdock.command, 'vellumdock');
        assert.deepEqual(doc.mcp_servers.vellumdock.args, ARGS);
        continue;
      }
      for (const c of ['keep: top comment', 'keep: inline', 'keep: about github', 'keep: legacy note']) {
        assert.ok(text.includes(c), `${path} lost the comment "${c}":\n${text}`);
      }
      const value = parseStrictJsonc(text, path);
      const { key } = DIALECTS[client];
      assert.equal(value['editor.tabSize'], 2, path);
      assert.deepEqual(value[key].github, { command: 'gh-mcp', args: ['--ro'] }, path);
      assert.equal(value[key]['loom-ink'], undefined, path);
      checkJsonEntry(client, value, path, ['env']);
      assert.deepEqual(value[key].vellumdock.env, { TOKEN: 'x' }, `${path}: the legacy entry's env carries over`);
    }
  });
});
