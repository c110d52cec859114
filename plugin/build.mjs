// Builds the plugin into dist/: code.js (the main thread), ui.html (one
// self-contained page: script and style inlined) and manifest.json.
//   node build.mjs            the plugin
//   node build.mjs --tests    the plugin, then every test and benchmark as
//                             Node modules under build/
//   node build.mjs --out DIR  the plugin into DIR instead of dist/ (releases)
// The version is VD_VERSION when set, else the CMake project version, so the
// plugin's hello carries the same number as the server it ships with.
import { build } from 'esbuild';
import { mkdir, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = dirname(fileURLToPath(import.meta.url));
const outArg = process.argv.indexOf('--out');
const dist = outArg > 0 && process.argv[outArg + 1] ? resolve(process.argv[outArg + 1]) : join(root, 'dist');

async function projectVersion() {
  if (process.env.VD_VERSION) return process.env.VD_VERSION;
  const cmake = await readFile(join(root, '..', 'CMakeLists.txt'), 'utf8');
  const m = /project\(\s*vellumdock\s+VERSION\s+([0-9.]+)/.exec(cmake);
  if (!m) throw new Error('no project version in CMakeLists.txt');
  return m[1];
}

/** Makes text safe to inline inside a <script> or <style> element. */
function inlineSafe(text, tag) {
  return text.replace(new RegExp(`</(${tag})`, 'gi'), '<\\/$1');
}

async function buildPlugin(version) {
  await rm(dist, { recursive: true, force: true });
  await mkdir(dist, { recursive: true });
  const define = { __VD_VERSION__: JSON.stringify(version) };
  await build({
    entryPoints: [join(root, 'src/main/code.ts')],
    outfile: join(dist, 'code.js'),
    bundle: true,
    format: 'iife',
    target: 'es2020',
    platform: 'neutral',
    define,
    logLevel: 'warning',
  });
  const ui = await build({
    entryPoints: [join(root, 'src/ui/ui.ts')],
    bundle: true,
    write: false,
    format: 'iife',
    target: 'es2020',
    platform: 'browser',
    define,
    logLevel: 'warning',
  });
  const template = await readFile(join(root, 'src/ui/ui.html'), 'utf8');
  const css = await readFile(join(root, 'src/ui/ui.css'), 'utf8');
  const js = ui.outputFiles[0].text;
  const html = template
    .replace('/*__STYLE__*/', () => inlineSafe(css, 'style'))
    .replace('/*__SCRIPT__*/', () => inlineSafe(js, 'script'));
  await writeFile(join(dist, 'ui.html'), html);
  const manifest = JSON.parse(await readFile(join(root, 'manifest.json'), 'utf8'));
  await writeFile(join(dist, 'manifest.json'), JSON.stringify(manifest, null, 2) + '\n');
}

async function listTs(dir) {
  const out = [];
  let entries = [];
  try {
    entries = await readdir(dir, { withFileTypes: true });
  } catch {
    return out;
  }
  for (const e of entries) {
    const p = join(dir, e.name);
    if (e.isDirectory()) out.push(...(await listTs(p)));
    else if (/\.(test|bench)\.ts$/.test(e.name) || /^main\.ts$/.test(e.name)) out.push(p);
  }
  return out;
}

async function buildTests(version) {
  const outdir = join(root, 'build');
  await rm(outdir, { recursive: true, force: true });
  const entries = [...(await listTs(join(root, 'test'))), ...(await listTs(join(root, 'bench')))];
  if (entries.length === 0) return;
  await build({
    entryPoints: entries,
    outdir,
    outbase: root,
    outExtension: { '.js': '.mjs' },
    bundle: true,
    format: 'esm',
    platform: 'node',
    target: 'node20',
    packages: 'external',
    sourcemap: 'inline',
    define: { __VD_VERSION__: JSON.stringify(version), __VD_PLUGIN_ROOT__: JSON.stringify(root) },
    logLevel: 'warning',
  });
  console.log(`built ${entries.length} test and benchmark modules into ${relative(process.cwd(), outdir) || '.'}`);
}

const version = await projectVersion();
await buildPlugin(version);
console.log(`built plugin ${version} into ${relative(process.cwd(), dist) || '.'}`);
if (process.argv.includes('--tests')) await buildTests(version);
