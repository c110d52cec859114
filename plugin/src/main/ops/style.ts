// Local styles: reading them all, creating paint, text, effect and layout-grid
// styles, updating paint styles, deleting any style, linking a node to one,
// and exporting design tokens. Styles are not nodes: they are found with
// figma.getStyleByIdAsync and listed with figma.getLocal*StylesAsync.
import type { Json, JsonObject } from '../../shared/protocol';
import { parseHexColor, solidPaint } from '../color';
import type { OpRequest } from '../dispatch';
import { OpError } from '../errors';
import { requireScene, singleTargetId, str } from '../params';
import { hexWithAlpha, listWords, loadFontOrFail, oneOf, optName, plainJson, rangedNum, requireId, requireName } from '../style_util';
import { exportTokens } from '../tokens';
import type { Register } from './index';

type StyleKind = 'PAINT' | 'TEXT' | 'EFFECT' | 'GRID';

const EFFECT_TYPES = ['DROP_SHADOW', 'INNER_SHADOW', 'LAYER_BLUR', 'BACKGROUND_BLUR'] as const;
const GRID_PATTERNS = ['GRID', 'COLUMNS', 'ROWS'] as const;
const GRID_ALIGNMENTS = ['STRETCH', 'CENTER', 'MIN', 'MAX'] as const;
const DECORATIONS = ['NONE', 'UNDERLINE', 'STRIKETHROUGH'] as const;
const SPACING_UNITS = ['PIXELS', 'PERCENT'] as const;

/** The hex of a paint list's first solid paint, or undefined. */
export function solidHex(paints: ReadonlyArray<Paint>): string | undefined {
  const solid = paints.find((p): p is SolidPaint => p.type === 'SOLID');
  if (!solid) return undefined;
  return hexWithAlpha(solid.color, solid.opacity ?? 1);
}

/** A style as answers show it: id, name, type, description and the properties of its kind. */
export function styleJson(style: BaseStyle): JsonObject {
  const out: JsonObject = { id: style.id, name: style.name, type: style.type, description: style.description ?? '' };
  switch (style.type) {
    case 'PAINT': {
      out.paints = plainJson(style.paints);
      const hex = solidHex(style.paints);
      if (hex) out.color = hex;
      break;
    }
    case 'TEXT':
      out.fontName = plainJson(style.fontName);
      out.fontSize = style.fontSize;
      out.textDecoration = style.textDecoration;
      out.lineHeight = plainJson(style.lineHeight);
      out.letterSpacing = plainJson(style.letterSpacing);
      break;
    case 'EFFECT':
      out.effects = plainJson(style.effects);
      break;
    case 'GRID':
      out.layoutGrids = plainJson(style.layoutGrids);
      break;
  }
  return out;
}

/** The local style with this ID, or "Style not found". */
export async function requireStyle(id: string): Promise<BaseStyle> {
  const style = await figma.getStyleByIdAsync(id);
  if (!style) throw new OpError(`Style not found: ${id}. Use get_styles to list the local styles and their IDs.`);
  return style;
}

async function getStyles(): Promise<Json> {
  const [paint, text, effect, grid] = await Promise.all([
    figma.getLocalPaintStylesAsync(),
    figma.getLocalTextStylesAsync(),
    figma.getLocalEffectStylesAsync(),
    figma.getLocalGridStylesAsync(),
  ]);
  return {
    paint: paint.map(styleJson),
    text: text.map(styleJson),
    effect: effect.map(styleJson),
    grid: grid.map(styleJson),
  };
}

/** Sets name and description on a new style; removes it again when anything after its creation fails. */
function finishStyle<T extends BaseStyle>(style: T, params: JsonObject, name: string, fill: (s: T) => void): JsonObject {
  try {
    style.name = name;
    const description = params.description;
    if (typeof description === 'string') style.description = description;
    fill(style);
  } catch (err) {
    style.remove();
    throw err;
  }
  return { id: style.id, name: style.name, type: style.type };
}

function createPaintStyle(req: OpRequest): Json {
  const name = requireName(req.params, 'name');
  const color = parseHexColor(requireId(req.params, 'color'));
  return finishStyle(figma.createPaintStyle(), req.params, name, (s) => {
    s.paints = [solidPaint(color)];
  });
}

async function createTextStyle(req: OpRequest): Promise<Json> {
  const p = req.params;
  const name = requireName(p, 'name');
  const font: FontName = { family: optName(p, 'fontFamily') ?? 'Inter', style: optName(p, 'fontStyle') ?? 'Regular' };
  const fontSize = rangedNum(p, 'fontSize', 16, 1, 10000);
  const decoration = oneOf(p, 'textDecoration', DECORATIONS, 'NONE');
  const lineHeightUnit = oneOf(p, 'lineHeightUnit', SPACING_UNITS, 'PIXELS');
  const letterSpacingUnit = oneOf(p, 'letterSpacingUnit', SPACING_UNITS, 'PIXELS');
  const lineHeightValue = p.lineHeightValue === undefined || p.lineHeightValue === null ? undefined : rangedNum(p, 'lineHeightValue', 0, 0, 100000);
  const letterSpacingValue =
    p.letterSpacingValue === undefined || p.letterSpacingValue === null ? undefined : rangedNum(p, 'letterSpacingValue', 0, -100000, 100000);
  // A new text style starts in Inter Regular; its font must be loaded for any change, the new font for fontName.
  await loadFontOrFail({ family: 'Inter', style: 'Regular' });
  await loadFontOrFail(font);
  return finishStyle(figma.createTextStyle(), p, name, (s) => {
    s.fontName = font;
    s.fontSize = fontSize;
    s.textDecoration = decoration;
    if (lineHeightValue !== undefined) s.lineHeight = { value: lineHeightValue, unit: lineHeightUnit };
    if (letterSpacingValue !== undefined) s.letterSpacing = { value: letterSpacingValue, unit: letterSpacingUnit };
  });
}

/** One effect from the flat parameters the style and effect tools take. */
export function effectFrom(p: JsonObject): Effect {
  const type = oneOf(p, `type`, EFFECT_TYPES, 'DROP_SHADOW');
  const visible = typeof p.visible === 'boolean' ? p.visible : true;
  if (type === 'LAYER_BLUR' || type === 'BACKGROUND_BLUR') {
    return { type, radius: rangedNum(p, `radius`, 4, 0, 1000), visible, blurType: 'NORMAL' };
  }
  const c = parseHexColor(str(p, 'color') || '#000000');
  const opacity = rangedNum(p, `opacity`, 0.25, 0, 1);
  const shadow = {
    color: { r: c.r, g: c.g, b: c.b, a: c.a * opacity },
    offset: { x: rangedNum(p, `offsetX`, 0, -100000), y: rangedNum(p, `offsetY`, 4, -100000) },
    radius: rangedNum(p, `radius`, 8, 0, 1000),
    spread: rangedNum(p, `spread`, 0, -100000),
    visible,
    blendMode: 'NORMAL' as const,
  };
  return type === 'DROP_SHADOW' ? { type, ...shadow, showShadowBehindNode: false } : { type, ...shadow };
}

function createEffectStyle(req: OpRequest): Json {
  const name = requireName(req.params, 'name');
  const effect = effectFrom(req.params);
  return finishStyle(figma.createEffectStyle(), req.params, name, (s) => {
    s.effects = [effect];
  });
}

function gridFrom(p: JsonObject): LayoutGrid {
  const pattern = oneOf(p, 'pattern', GRID_PATTERNS, 'GRID');
  const c = parseHexColor(str(p, 'color') || '#FF0000');
  const color = { r: c.r, g: c.g, b: c.b, a: c.a * rangedNum(p, 'opacity', 0.1, 0, 1) };
  if (pattern === 'GRID') {
    return { pattern, sectionSize: rangedNum(p, 'sectionSize', 8, 1, 10000), visible: true, color };
  }
  const alignment = oneOf(p, 'alignment', GRID_ALIGNMENTS, 'STRETCH');
  const count = rangedNum(p, 'count', 12, 1, 1000);
  if (!Number.isInteger(count)) throw new OpError(`count must be a whole number, got: ${count}`);
  const grid: LayoutGrid = {
    pattern,
    alignment,
    count,
    gutterSize: rangedNum(p, 'gutterSize', 16, 0, 10000),
    offset: rangedNum(p, 'offset', 0, 0, 10000),
    visible: true,
    color,
  };
  // Columns or rows that do not stretch have a fixed size: sectionSize, else Figma's usual 64.
  return alignment === 'STRETCH' ? grid : { ...grid, sectionSize: rangedNum(p, 'sectionSize', 64, 1, 10000) };
}

function createGridStyle(req: OpRequest): Json {
  const name = requireName(req.params, 'name');
  const grid = gridFrom(req.params);
  return finishStyle(figma.createGridStyle(), req.params, name, (s) => {
    s.layoutGrids = [grid];
  });
}

async function updatePaintStyle(req: OpRequest): Promise<Json> {
  const p = req.params;
  const style = await requireStyle(requireId(p, 'styleId'));
  if (style.type !== 'PAINT') {
    throw new OpError(
      `Style ${style.id} is a ${style.type} style; only paint styles can be updated. Use delete_style and create it again.`,
    );
  }
  const name = optName(p, 'name');
  const color = typeof p.color === 'string' && p.color !== '' ? parseHexColor(p.color) : undefined;
  const description = typeof p.description === 'string' ? p.description : undefined;
  if (name === undefined && color === undefined && description === undefined) {
    throw new OpError('at least one of name, color, or description is required');
  }
  if (color) style.paints = [solidPaint(color)];
  if (name !== undefined) style.name = name;
  if (description !== undefined) style.description = description;
  return styleJson(style);
}

async function deleteStyle(req: OpRequest): Promise<Json> {
  const style = await requireStyle(requireId(req.params, 'styleId'));
  const answer = { deleted: style.id, name: style.name, type: style.type };
  style.remove();
  return answer;
}

/** The fonts a text node uses now: all of them for mixed text. */
function fontsOf(node: TextNode): FontName[] {
  if (node.characters.length > 0) return node.getRangeAllFontNames(0, node.characters.length);
  return typeof node.fontName === 'symbol' ? [] : [node.fontName];
}

const KIND_TARGETS: Record<StyleKind, string> = {
  PAINT: 'shapes, frames and text',
  TEXT: 'text layers',
  EFFECT: 'layers',
  GRID: 'frames, components and instances',
};

async function applyStyleToNode(req: OpRequest): Promise<Json> {
  const node = await requireScene(singleTargetId(req));
  const style = await requireStyle(requireId(req.params, 'styleId'));
  const kind = style.type as StyleKind;
  const refuse = () =>
    new OpError(`Node ${node.id} (${node.type}) cannot take a ${kind} style; ${kind.toLowerCase()} styles apply to ${KIND_TARGETS[kind]}`);
  const answer: JsonObject = { id: node.id, name: node.name, styleId: style.id, styleType: kind };
  switch (kind) {
    case 'PAINT': {
      const raw = req.params.target;
      const target = raw === undefined || raw === null ? 'fill' : oneOf(req.params, 'target', ['fill', 'stroke'] as const, 'fill');
      if (target === 'fill') {
        if (!('setFillStyleIdAsync' in node)) throw refuse();
        await node.setFillStyleIdAsync(style.id);
      } else {
        if (!('setStrokeStyleIdAsync' in node)) throw refuse();
        await node.setStrokeStyleIdAsync(style.id);
      }
      answer.target = target;
      break;
    }
    case 'TEXT': {
      if (node.type !== 'TEXT') throw refuse();
      // The text takes the style's font, which must load. Its current fonts are loaded too where they can
      // be; one that is missing must not stop a style from replacing it.
      await Promise.all(fontsOf(node).map((f) => figma.loadFontAsync(f).catch(() => undefined)));
      await loadFontOrFail((style as TextStyle).fontName);
      await node.setTextStyleIdAsync(style.id);
      break;
    }
    case 'EFFECT':
      if (!('setEffectStyleIdAsync' in node)) throw refuse();
      await node.setEffectStyleIdAsync(style.id);
      break;
    case 'GRID':
      if (!('setGridStyleIdAsync' in node)) throw refuse();
      await node.setGridStyleIdAsync(style.id);
      break;
    default:
      throw new OpError(`Style ${style.id} is a ${String(style.type)} style; apply_style_to_node takes ${listWords(['paint', 'text', 'effect', 'grid'])} styles`);
  }
  return answer;
}

export function registerStyleOps(add: Register): void {
  add('get_styles', getStyles);
  add('export_tokens', (req, ctx) => exportTokens(req.params, ctx));
  add('create_paint_style', createPaintStyle);
  add('create_text_style', createTextStyle);
  add('create_effect_style', createEffectStyle);
  add('create_grid_style', createGridStyle);
  add('update_paint_style', updatePaintStyle);
  add('delete_style', deleteStyle);
  add('apply_style_to_node', applyStyleToNode);
}
