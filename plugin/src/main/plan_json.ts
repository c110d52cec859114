// Small readers for the loosely typed JSON that design plans and flows are
// made of: the server checks the structure of what it relays, but stored
// plans may have been written by older plugins or edited by hand, so every
// read here tolerates a value of the wrong kind.
import type { Json, JsonObject } from '../shared/protocol';

export function isObject(v: Json | undefined): v is JsonObject {
  return v !== null && v !== undefined && typeof v === 'object' && !Array.isArray(v);
}

/** The value as a trimmed string; '' for anything else. */
export function text(v: Json | undefined): string {
  return typeof v === 'string' ? v.trim() : '';
}

/** The object elements of an array value. */
export function objects(v: Json | undefined): JsonObject[] {
  return Array.isArray(v) ? v.filter(isObject) : [];
}

/** The non-blank string elements of an array value, trimmed. */
export function strings(v: Json | undefined): string[] {
  return Array.isArray(v) ? v.map(text).filter((s) => s !== '') : [];
}

/** Trimmed, lower-cased, de-duplicated strings: how roles and states compare. */
export function normalizedStrings(v: Json | undefined): string[] {
  const out: string[] = [];
  for (const s of strings(v)) {
    const n = s.toLowerCase();
    if (!out.includes(n)) out.push(n);
  }
  return out;
}

export function sameNormalized(a: Json | undefined, b: Json | undefined): boolean {
  const x = normalizedStrings(a);
  const y = normalizedStrings(b);
  return x.length === y.length && x.every((s) => y.includes(s));
}

/** The positive finite numbers of an array value. */
export function positiveNumbers(v: Json | undefined): number[] {
  return Array.isArray(v) ? v.filter((n): n is number => typeof n === 'number' && Number.isFinite(n) && n > 0) : [];
}

/** The string values of an object value, by key (blank keys and non-string values dropped). */
export function stringMap(v: Json | undefined): Map<string, string> {
  const out = new Map<string, string>();
  if (!isObject(v)) return out;
  for (const [k, val] of Object.entries(v)) {
    const s = text(val);
    if (k.trim() !== '' && s !== '') out.set(k, s);
  }
  return out;
}

/** Bytes of the UTF-8 encoding (the sandbox has no TextEncoder). */
export function utf8Length(s: string): number {
  let n = 0;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < s.length) {
      const d = s.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) {
        n += 4;
        i++;
      } else n += 3;
    } else n += 3;
  }
  return n;
}

/** A value cut to `max` characters with an ellipsis, for names and notes inside messages. */
export function clip(s: string, max = 120): string {
  return s.length <= max ? s : `${s.slice(0, max - 1)}…`;
}

/** A deep copy of a JSON value. */
export function copyJson<T extends Json>(v: T): T {
  return JSON.parse(JSON.stringify(v)) as T;
}
