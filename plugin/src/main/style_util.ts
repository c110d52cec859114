// Small helpers the style and variable operations share: enumerated and
// bounded parameters, fonts, and plain JSON copies of what Figma returns.
import type { Json, JsonObject } from '../shared/protocol';
import { toHex } from './color';
import { OpError, errorText } from './errors';

/** Names of styles, variables, collections and modes: long enough for deep slash paths, never unbounded. */
export const MAX_NAME_LENGTH = 512;

/** A required name: a non-empty string of at most MAX_NAME_LENGTH characters, trimmed. */
export function requireName(params: JsonObject, key: string): string {
  const v = params[key];
  if (typeof v !== 'string' || v.trim() === '') throw new OpError(`${key} is required`);
  return checkName(key, v);
}

/** An optional name: undefined when absent or empty. */
export function optName(params: JsonObject, key: string): string | undefined {
  const v = params[key];
  if (typeof v !== 'string' || v.trim() === '') return undefined;
  return checkName(key, v);
}

function checkName(key: string, v: string): string {
  const name = v.trim();
  if (name.length > MAX_NAME_LENGTH) throw new OpError(`${key} is too long (${name.length} characters; at most ${MAX_NAME_LENGTH})`);
  return name;
}

/** A required ID parameter: a non-empty string. */
export function requireId(params: JsonObject, key: string): string {
  const v = params[key];
  if (typeof v !== 'string' || v.trim() === '') throw new OpError(`${key} is required`);
  return v.trim();
}

/** An enumerated string: the fallback when absent or empty, else one of `allowed` (case-insensitive). */
export function oneOf<T extends string>(params: JsonObject, key: string, allowed: readonly T[], fallback: T): T {
  const v = params[key];
  if (v === undefined || v === null || v === '') return fallback;
  if (typeof v === 'string') {
    const hit = allowed.find((a) => a.toLowerCase() === v.trim().toLowerCase());
    if (hit) return hit;
  }
  throw new OpError(`${key} must be ${listWords(allowed)}, got: ${typeof v === 'string' ? v : JSON.stringify(v)}`);
}

/** "A, B, or C". */
export function listWords(words: readonly string[]): string {
  if (words.length <= 2) return words.join(' or ');
  return `${words.slice(0, -1).join(', ')}, or ${words[words.length - 1]}`;
}

/** An optional number that must lie in [min, max] when given. */
export function rangedNum(params: JsonObject, key: string, fallback: number, min: number, max = Infinity): number {
  const v = params[key];
  if (v === undefined || v === null) return fallback;
  if (typeof v !== 'number' || !Number.isFinite(v)) throw new OpError(`${key} must be a number, got: ${JSON.stringify(v)}`);
  if (v < min || v > max) {
    throw new OpError(max === Infinity ? `${key} must be at least ${min}, got: ${v}` : `${key} must be between ${min} and ${max}, got: ${v}`);
  }
  return v;
}

/** Loads a font, or fails naming it. */
export async function loadFontOrFail(font: FontName): Promise<void> {
  try {
    await figma.loadFontAsync(font);
  } catch (err) {
    throw new OpError(
      `Font "${font.family} ${font.style}" is not available in this editor (${errorText(err)}). ` +
        'Use a font family and style installed for Figma, e.g. Inter Regular.',
    );
  }
}

/** A JSON copy of a value Figma returns (paints, effects, grids, variable values). */
export function plainJson(v: unknown, depth = 0): Json {
  if (depth > 32) return null;
  if (v === null || v === undefined) return null;
  if (typeof v === 'string' || typeof v === 'boolean') return v;
  if (typeof v === 'number') return Number.isFinite(v) ? v : null;
  if (Array.isArray(v)) return v.map((x) => plainJson(x, depth + 1));
  if (typeof v === 'object') {
    const out: JsonObject = {};
    for (const [k, x] of Object.entries(v)) {
      if (x === undefined || typeof x === 'function' || typeof x === 'symbol') continue;
      out[k] = plainJson(x, depth + 1);
    }
    return out;
  }
  return null;
}

/** Colour channels rounded for answers: four decimals are finer than 8-bit colour. */
export function roundChannel(v: number): number {
  return Math.round(v * 10000) / 10000;
}

/** "#RRGGBB", or "#RRGGBBAA" when the alpha is below 1. */
export function hexWithAlpha(c: { r: number; g: number; b: number }, alpha = 1): string {
  const hex = toHex(c);
  if (!(alpha < 1)) return hex;
  const byte = Math.round(Math.min(1, Math.max(0, alpha)) * 255);
  return hex + byte.toString(16).toUpperCase().padStart(2, '0');
}
