// Colours as the server sends them ("#RGB", "#RRGGBB", "#RRGGBBAA") and as
// Figma keeps them (channels 0–1; alpha as the paint's opacity).
import { OpError } from './errors';

export interface Rgba {
  r: number;
  g: number;
  b: number;
  a: number;
}

export function parseHexColor(text: string): Rgba {
  let h = text.startsWith('#') ? text.slice(1) : text;
  if (h.length === 3) h = h.replace(/./g, (c) => c + c);
  if ((h.length !== 6 && h.length !== 8) || !/^[0-9a-fA-F]+$/.test(h)) throw new OpError(`Invalid color: ${text}`);
  const ch = (i: number) => parseInt(h.slice(i, i + 2), 16) / 255;
  return { r: ch(0), g: ch(2), b: ch(4), a: h.length === 8 ? ch(6) : 1 };
}

export function toHex(c: { r: number; g: number; b: number }): string {
  const byte = (v: number) =>
    Math.round(Math.min(1, Math.max(0, v)) * 255)
      .toString(16)
      .toUpperCase()
      .padStart(2, '0');
  return `#${byte(c.r)}${byte(c.g)}${byte(c.b)}`;
}

/** A SOLID paint of the colour; the colour's alpha multiplies the opacity. */
export function solidPaint(c: Rgba, opacity = 1): SolidPaint {
  return { type: 'SOLID', color: { r: c.r, g: c.g, b: c.b }, opacity: opacity * c.a };
}
