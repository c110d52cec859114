// Design tokens out of the file: every local variable (per mode) and every
// solid paint style, as JSON, CSS custom properties, a shadcn/ui globals.css
// block (HSL channels, :root and .dark) or a Tailwind v4 @theme block.
//
// Modes become CSS scopes: a collection's default mode (or its first mode that
// is not dark) is :root, a mode named like "Dark" is .dark, any other mode is
// [data-mode="<name>"] (CSS only). Files on a plan with one mode per
// collection keep light and dark apart by name ("light/bg", "dark/bg"): such
// a first path segment picks the scope and is dropped from the token name.
import type { Json, JsonObject } from '../shared/protocol';
import type { OpContext } from './dispatch';
import { hexWithAlpha, oneOf } from './style_util';

export const TOKEN_FORMATS = ['json', 'css', 'shadcn', 'tailwind'] as const;
export type TokenFormat = (typeof TOKEN_FORMATS)[number];

type VarType = 'COLOR' | 'FLOAT' | 'STRING' | 'BOOLEAN';
type Rgba = { r: number; g: number; b: number; a: number };

/** One value of one token in one scope. */
interface ScopedValue {
  /** "root", "dark", or "mode:<slug>". */
  scope: string;
  value: VariableValue;
}

interface Token {
  /** The name the CSS name is made from, with any light/ or dark/ segment dropped. */
  name: string;
  type: VarType;
  values: ScopedValue[];
}

/** What the export reads, gathered once: tokens in document order and the JSON tree. */
export interface TokenModel {
  tokens: Token[];
  /** Variable ID → token, for aliases. */
  byId: Map<string, Token>;
  json: { variables: JsonObject; paintStyles: JsonObject };
}

// ---- Names and values --------------------------------------------------------

/** "Color/Primary 500" → "color-primary-500"; letters and digits of any script are kept. */
export function slug(name: string): string {
  return name
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, '-')
    .replace(/^-+|-+$/g, '');
}

/** The leading "light/" or "dark/" segment of a name, if any, and the rest. */
export function splitThemePrefix(name: string): { theme?: 'light' | 'dark'; rest: string } {
  const m = /^\s*(light|dark)\s*\/(.+)$/i.exec(name);
  if (!m) return { rest: name };
  return { theme: m[1]!.toLowerCase() as 'light' | 'dark', rest: m[2]! };
}

function isDarkName(name: string): boolean {
  return /dark/i.test(name);
}

/** Which scope each mode of a collection writes to. */
export function modeScopes(c: { modes: ReadonlyArray<{ modeId: string; name: string }>; defaultModeId: string }): Map<string, string> {
  const out = new Map<string, string>();
  const modes = c.modes.slice(); // each read of `modes` makes new objects: compare IDs
  const def = modes.find((m) => m.modeId === c.defaultModeId) ?? modes[0];
  const root = def && !isDarkName(def.name) ? def : (modes.find((m) => !isDarkName(m.name)) ?? def);
  const dark = modes.find((m) => m.modeId !== root?.modeId && isDarkName(m.name));
  for (const m of modes) {
    const scope = m.modeId === root?.modeId ? 'root' : m.modeId === dark?.modeId ? 'dark' : `mode:${slug(m.name) || m.modeId}`;
    out.set(m.modeId, scope);
  }
  return out;
}

function isAlias(v: VariableValue): v is VariableAlias {
  return typeof v === 'object' && v !== null && 'type' in v && v.type === 'VARIABLE_ALIAS';
}

function asRgba(v: VariableValue): Rgba | undefined {
  if (typeof v === 'object' && v !== null && 'r' in v && 'g' in v && 'b' in v) {
    return { r: v.r, g: v.g, b: v.b, a: 'a' in v && typeof v.a === 'number' ? v.a : 1 };
  }
  return undefined;
}

function trimNumber(n: number, digits = 4): string {
  return String(Number(n.toFixed(digits)));
}

/** "H S% L%" (and " / A" below full alpha): the channel form shadcn/ui themes use inside hsl(). */
export function hslChannels(c: Rgba): string {
  const { r, g, b } = c;
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  let h = 0;
  let s = 0;
  if (max !== min) {
    const d = max - min;
    s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    if (max === r) h = (g - b) / d + (g < b ? 6 : 0);
    else if (max === g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    h *= 60;
  }
  const out = `${trimNumber(h, 1)} ${trimNumber(s * 100, 1)}% ${trimNumber(l * 100, 1)}%`;
  return c.a < 1 ? `${out} / ${trimNumber(c.a, 3)}` : out;
}

/** Numbers that are ratios or counts rather than lengths stay unitless. */
const UNITLESS = /opacity|weight|z-?index|scale|ratio|line-?height|flex|order|alpha/i;

function cssString(s: string): string {
  return `"${s.replace(/\\/g, '\\\\').replace(/"/g, '\\"').replace(/\n/g, '\\A ')}"`;
}

/** Drops a leading colour group: "color-primary" → "primary". */
function withoutColorGroup(s: string): string {
  const m = /^colou?rs?-(.+)$/.exec(s);
  return m ? m[1]! : s;
}

/** The custom-property name of a token in a format. */
export function propertyName(t: Pick<Token, 'name' | 'type'>, format: TokenFormat): string {
  const base = slug(t.name) || 'token';
  if (t.type !== 'COLOR') return `--${base}`;
  if (format === 'shadcn') return `--${withoutColorGroup(base)}`;
  if (format === 'tailwind') return `--color-${withoutColorGroup(base)}`;
  return `--${base}`;
}

/** The CSS value of a token's value in a format, or undefined when it cannot be written (an alias to nothing). */
function cssValue(t: Token, v: VariableValue, format: TokenFormat, model: TokenModel): string | undefined {
  if (isAlias(v)) {
    const target = model.byId.get(v.id);
    return target ? `var(${propertyName(target, format)})` : undefined;
  }
  switch (t.type) {
    case 'COLOR': {
      const c = asRgba(v);
      if (!c) return undefined;
      return format === 'shadcn' ? hslChannels(c) : hexWithAlpha(c, c.a);
    }
    case 'FLOAT':
      if (typeof v !== 'number') return undefined;
      return UNITLESS.test(t.name) || v === 0 ? trimNumber(v) : `${trimNumber(v)}px`;
    case 'STRING':
      return typeof v === 'string' ? cssString(v) : undefined;
    case 'BOOLEAN':
      return typeof v === 'boolean' ? (v ? '1' : '0') : undefined;
  }
}

/** A value as the JSON export shows it: colours as hex, aliases as "{name}". */
function jsonValue(v: VariableValue, names: Map<string, string>): Json {
  if (isAlias(v)) return `{${names.get(v.id) ?? v.id}}`;
  const c = asRgba(v);
  if (c) return hexWithAlpha(c, c.a);
  if (typeof v === 'number' || typeof v === 'string' || typeof v === 'boolean') return v;
  return null;
}

// ---- Gathering ----------------------------------------------------------------

export async function gatherTokens(ctx: OpContext): Promise<TokenModel> {
  const [collections, variables, paintStyles] = await Promise.all([
    figma.variables.getLocalVariableCollectionsAsync(),
    figma.variables.getLocalVariablesAsync(),
    figma.getLocalPaintStylesAsync(),
  ]);
  const model: TokenModel = { tokens: [], byId: new Map(), json: { variables: {}, paintStyles: {} } };
  const byId = new Map(variables.map((v) => [v.id, v]));
  const names = new Map(variables.map((v) => [v.id, v.name]));
  let done = 0;
  for (const c of collections) {
    const scopes = modeScopes(c);
    const modes = c.modes;
    const modeNames = new Map(modes.map((m) => [m.modeId, m.name]));
    const group: JsonObject = {};
    model.json.variables[c.name] = group;
    for (const id of c.variableIds) {
      ctx.tick(Math.round((90 * ++done) / Math.max(1, variables.length)), 'exporting tokens');
      const v = byId.get(id);
      if (!v) continue;
      const perMode: JsonObject = {};
      const { theme, rest } = splitThemePrefix(v.name);
      const token: Token = { name: rest, type: v.resolvedType as VarType, values: [] };
      const values = v.valuesByMode;
      for (const m of modes) {
        const value = values[m.modeId];
        if (value === undefined) continue;
        perMode[modeNames.get(m.modeId) ?? m.modeId] = jsonValue(value, names);
        const scope = scopes.get(m.modeId)!;
        if (theme) {
          // A light/ or dark/ name picks the scope; only the collection's main mode speaks for it.
          if (scope === 'root') token.values.push({ scope: theme === 'dark' ? 'dark' : 'root', value });
        } else {
          token.values.push({ scope, value });
        }
      }
      group[v.name] = perMode;
      model.tokens.push(token);
      model.byId.set(v.id, token);
    }
  }
  for (const s of paintStyles) {
    const solid = s.paints.find((p): p is SolidPaint => p.type === 'SOLID' && p.visible !== false);
    if (!solid) continue;
    const value: RGBA = { ...solid.color, a: solid.opacity ?? 1 };
    model.json.paintStyles[s.name] = hexWithAlpha(value, value.a);
    const { theme, rest } = splitThemePrefix(s.name);
    model.tokens.push({ name: rest, type: 'COLOR', values: [{ scope: theme === 'dark' ? 'dark' : 'root', value }] });
  }
  return model;
}

// ---- Rendering ------------------------------------------------------------------

/** The declarations of each scope, in first-seen order; a name already declared in a scope is not repeated. */
function declarations(model: TokenModel, format: TokenFormat): Map<string, Map<string, string>> {
  const scopes = new Map<string, Map<string, string>>([
    ['root', new Map()],
    ['dark', new Map()],
  ]);
  for (const t of model.tokens) {
    const prop = propertyName(t, format);
    for (const { scope, value } of t.values) {
      if (scope.startsWith('mode:') && format !== 'css') continue;
      const css = cssValue(t, value, format, model);
      if (css === undefined) continue;
      let decls = scopes.get(scope);
      if (!decls) scopes.set(scope, (decls = new Map()));
      if (!decls.has(prop)) decls.set(prop, css);
    }
  }
  return scopes;
}

function block(selector: string, decls: Map<string, string>, indent = ''): string {
  const lines = [...decls].map(([k, v]) => `${indent}  ${k}: ${v};\n`).join('');
  return `${indent}${selector} {\n${lines}${indent}}\n`;
}

export function renderTokens(model: TokenModel, format: TokenFormat): { content: string; count: number } {
  const scopes = declarations(model, format);
  const root = scopes.get('root')!;
  const dark = scopes.get('dark')!;
  let count = 0;
  for (const d of scopes.values()) count += d.size;
  let content: string;
  if (format === 'shadcn') {
    content = '@layer base {\n' + block(':root', root, '  ') + (dark.size ? block('.dark', dark, '  ') : '') + '}\n';
  } else if (format === 'tailwind') {
    content = block('@theme', root) + (dark.size ? block('.dark', dark) : '');
  } else {
    content = block(':root', root) + (dark.size ? block('.dark', dark) : '');
    for (const [scope, decls] of scopes) {
      if (scope.startsWith('mode:') && decls.size) content += block(`[data-mode="${scope.slice(5)}"]`, decls);
    }
  }
  return { content, count };
}

export async function exportTokens(params: JsonObject, ctx: OpContext): Promise<Json> {
  const format = oneOf(params, 'format', TOKEN_FORMATS, 'json');
  const model = await gatherTokens(ctx);
  if (format === 'json') {
    let count = Object.keys(model.json.paintStyles).length;
    for (const group of Object.values(model.json.variables)) {
      for (const perMode of Object.values(group as JsonObject)) count += Object.keys(perMode as JsonObject).length;
    }
    return { format, tokens: model.json, count };
  }
  const { content, count } = renderTokens(model, format);
  return { format, content, count };
}
