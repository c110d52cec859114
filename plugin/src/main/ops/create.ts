// Creating layers: frames (with auto layout), rectangles, ellipses, text,
// sections, clones, imported images and imported SVG. Each answers with the
// new layer's id, name, type and parent (the server journals the id so that a
// rollback can delete it); a creation that fails part-way removes what it made.
import type { Json, JsonObject } from '../../shared/protocol';
import type { OpRequest } from '../dispatch';
import { parseHexColor, solidPaint } from '../color';
import { OpError, errorText } from '../errors';
import { nodeRef } from '../nodes';
import { requireScene, singleTargetId, str } from '../params';
import {
  checkCanHold,
  finishOrRemove,
  loadFontOrExplain,
  nameOr,
  oneOf,
  optNumber,
  optSize,
  placeIn,
  resolveParent,
  summary,
  tidy,
} from '../create_util';
import type { Register } from './index';
import { registerStructureOps } from './structure';

export function registerCreateOps(add: Register): void {
  add('create_frame', createFrame);
  add('create_rectangle', (req) => createShape(req, 'RECTANGLE'));
  add('create_ellipse', (req) => createShape(req, 'ELLIPSE'));
  add('create_text', createText);
  add('create_section', createSection);
  add('clone_node', cloneNode);
  add('import_image', importImage);
  add('import_svg', importSvg);
  registerStructureOps(add);
}

// ---- shared steps ----

function fillFrom(params: JsonObject, key = 'fillColor'): SolidPaint | undefined {
  const v = params[key];
  if (v === undefined || v === null || v === '') return undefined;
  if (typeof v !== 'string') throw new OpError(`${key} must be a hex colour such as #FF5733`);
  return solidPaint(parseHexColor(v));
}

/** Position and size from the parameters, with the tool's defaults. */
function box(params: JsonObject, size: number): { x: number; y: number; width: number; height: number } {
  return {
    x: optNumber(params, 'x') ?? 0,
    y: optNumber(params, 'y') ?? 0,
    width: optSize(params, 'width') ?? size,
    height: optSize(params, 'height') ?? size,
  };
}

// ---- frames ----

const LAYOUT_MODES = ['HORIZONTAL', 'VERTICAL', 'NONE'] as const;
const PRIMARY_ALIGN = ['MIN', 'CENTER', 'MAX', 'SPACE_BETWEEN'] as const;
const COUNTER_ALIGN = ['MIN', 'CENTER', 'MAX', 'BASELINE'] as const;
const SIZING_MODES = ['FIXED', 'AUTO'] as const;
const WRAPS = ['NO_WRAP', 'WRAP'] as const;
const CHILD_SIZING = ['FIXED', 'HUG', 'FILL'] as const;

/** The auto-layout settings of a frame, read and checked before anything is created. */
interface LayoutSettings {
  mode?: 'HORIZONTAL' | 'VERTICAL' | 'NONE';
  primarySizing?: 'FIXED' | 'AUTO';
  counterSizing?: 'FIXED' | 'AUTO';
  primaryAlign?: (typeof PRIMARY_ALIGN)[number];
  counterAlign?: (typeof COUNTER_ALIGN)[number];
  wrap?: 'NO_WRAP' | 'WRAP';
  counterAxisSpacing?: number;
  itemSpacing?: number;
  padding: Array<['paddingTop' | 'paddingRight' | 'paddingBottom' | 'paddingLeft', number]>;
  sizingH?: 'FIXED' | 'HUG' | 'FILL';
  sizingV?: 'FIXED' | 'HUG' | 'FILL';
}

function isAutoLayout(node: BaseNode): boolean {
  const mode = (node as { layoutMode?: string }).layoutMode;
  return mode !== undefined && mode !== 'NONE';
}

function readLayout(params: JsonObject, parent: BaseNode): LayoutSettings {
  const want: LayoutSettings = {
    mode: oneOf(params, 'layoutMode', LAYOUT_MODES),
    primaryAlign: oneOf(params, 'primaryAxisAlignItems', PRIMARY_ALIGN),
    counterAlign: oneOf(params, 'counterAxisAlignItems', COUNTER_ALIGN),
    primarySizing: oneOf(params, 'primaryAxisSizingMode', SIZING_MODES),
    counterSizing: oneOf(params, 'counterAxisSizingMode', SIZING_MODES),
    wrap: oneOf(params, 'layoutWrap', WRAPS),
    counterAxisSpacing: optNumber(params, 'counterAxisSpacing'),
    itemSpacing: optNumber(params, 'itemSpacing'),
    padding: [],
    sizingH: oneOf(params, 'layoutSizingHorizontal', CHILD_SIZING),
    sizingV: oneOf(params, 'layoutSizingVertical', CHILD_SIZING),
  };
  for (const key of ['paddingTop', 'paddingRight', 'paddingBottom', 'paddingLeft'] as const) {
    const v = optNumber(params, key);
    if (v === undefined) continue;
    if (v < 0) throw new OpError(`${key} cannot be negative, got: ${v}`);
    want.padding.push([key, v]);
  }
  const auto = want.mode === 'HORIZONTAL' || want.mode === 'VERTICAL';
  if (!auto) {
    const given = [
      ...want.padding.map(([k]) => k),
      ...(['itemSpacing', 'primaryAxisAlignItems', 'counterAxisAlignItems', 'primaryAxisSizingMode', 'counterAxisSizingMode', 'layoutWrap', 'counterAxisSpacing'] as const).filter(
        (k) => params[k] !== undefined && params[k] !== null && params[k] !== '',
      ),
    ];
    if (given.length) throw new OpError(`${given.join(', ')} apply only to auto-layout frames: set layoutMode to HORIZONTAL or VERTICAL`);
  }
  if (want.wrap === 'WRAP' && want.mode !== 'HORIZONTAL') throw new OpError('layoutWrap WRAP needs layoutMode HORIZONTAL (Figma wraps rows only)');
  if (want.counterAxisSpacing !== undefined && want.wrap !== 'WRAP') throw new OpError('counterAxisSpacing is the gap between wrapped rows: it needs layoutWrap WRAP');
  if (want.counterAlign === 'BASELINE' && want.mode !== 'HORIZONTAL') throw new OpError('counterAxisAlignItems BASELINE needs layoutMode HORIZONTAL');
  for (const [key, v] of [['layoutSizingHorizontal', want.sizingH], ['layoutSizingVertical', want.sizingV]] as const) {
    if (v === 'HUG' && !auto) throw new OpError(`${key} HUG sizes a frame to its content: it needs layoutMode HORIZONTAL or VERTICAL`);
    if (v === 'FILL' && !isAutoLayout(parent)) {
      throw new OpError(`${key} FILL needs an auto-layout parent; ${parent.type === 'PAGE' ? 'the page' : `${parent.id} (${parent.type})`} has no auto layout`);
    }
  }
  return want;
}

function applyLayout(frame: FrameNode, want: LayoutSettings, width: number, height: number): void {
  if (want.mode === 'HORIZONTAL' || want.mode === 'VERTICAL') {
    frame.layoutMode = want.mode;
    for (const [key, v] of want.padding) frame[key] = v;
    if (want.itemSpacing !== undefined) frame.itemSpacing = want.itemSpacing;
    if (want.primaryAlign) frame.primaryAxisAlignItems = want.primaryAlign;
    if (want.counterAlign) frame.counterAxisAlignItems = want.counterAlign;
    if (want.wrap) frame.layoutWrap = want.wrap;
    if (want.counterAxisSpacing !== undefined) frame.counterAxisSpacing = want.counterAxisSpacing;
    // Turning auto layout on may hug an axis at once: fix both axes at the
    // size asked for, then let the axes asked to hug (AUTO) hug.
    frame.primaryAxisSizingMode = 'FIXED';
    frame.counterAxisSizingMode = 'FIXED';
    frame.resize(width, height);
    if (want.primarySizing === 'AUTO') frame.primaryAxisSizingMode = 'AUTO';
    if (want.counterSizing === 'AUTO') frame.counterAxisSizingMode = 'AUTO';
  }
  // Child sizing last: it depends on the frame's own layout and on its parent's.
  if (want.sizingH) frame.layoutSizingHorizontal = want.sizingH;
  if (want.sizingV) frame.layoutSizingVertical = want.sizingV;
}

async function createFrame(req: OpRequest): Promise<Json> {
  const p = req.params;
  const parent = await resolveParent(str(p, 'parentId'), 'FRAME');
  const b = box(p, 100);
  const fill = fillFrom(p);
  const layout = readLayout(p, parent);
  const frame = figma.createFrame();
  return finishOrRemove(frame, async () => {
    await placeIn(parent, frame);
    frame.name = nameOr(p, 'Frame');
    frame.resize(b.width, b.height);
    frame.x = b.x;
    frame.y = b.y;
    // On a page or in a section a frame keeps Figma's white; nested ones are
    // transparent unless asked, so scaffolding never paints over its surface.
    if (fill) frame.fills = [fill];
    else if (parent.type !== 'PAGE' && parent.type !== 'SECTION') frame.fills = [];
    applyLayout(frame, layout, b.width, b.height);
    return nodeRef(frame);
  });
}

// ---- rectangles and ellipses ----

async function createShape(req: OpRequest, type: 'RECTANGLE' | 'ELLIPSE'): Promise<Json> {
  const p = req.params;
  const parent = await resolveParent(str(p, 'parentId'), type);
  const b = box(p, 100);
  const fill = fillFrom(p);
  const radius = type === 'RECTANGLE' ? optNumber(p, 'cornerRadius') : undefined;
  if (radius !== undefined && radius < 0) throw new OpError(`cornerRadius cannot be negative, got: ${radius}`);
  const node = type === 'RECTANGLE' ? figma.createRectangle() : figma.createEllipse();
  return finishOrRemove(node, async () => {
    await placeIn(parent, node);
    node.name = nameOr(p, type === 'RECTANGLE' ? 'Rectangle' : 'Ellipse');
    node.resize(b.width, b.height);
    node.x = b.x;
    node.y = b.y;
    if (fill) node.fills = [fill];
    if (radius !== undefined && node.type === 'RECTANGLE') node.cornerRadius = radius;
    return nodeRef(node);
  });
}

// ---- text ----

const AUTO_RESIZE = ['NONE', 'WIDTH_AND_HEIGHT', 'HEIGHT'] as const;
const TRUNCATION = ['DISABLED', 'ENDING'] as const;
const LINE_HEIGHT_UNITS = ['PIXELS', 'PERCENT', 'AUTO'] as const;
const LETTER_SPACING_UNITS = ['PIXELS', 'PERCENT'] as const;
const ALIGN_H = ['LEFT', 'CENTER', 'RIGHT', 'JUSTIFIED'] as const;
const ALIGN_V = ['TOP', 'CENTER', 'BOTTOM'] as const;
const CASES = ['ORIGINAL', 'UPPER', 'LOWER', 'TITLE', 'SMALL_CAPS', 'SMALL_CAPS_FORCED'] as const;
const DECORATIONS = ['NONE', 'UNDERLINE', 'STRIKETHROUGH'] as const;

/** A text layer's settings, read and checked before anything is created. */
interface TextSettings {
  characters: string;
  font: FontName;
  fontSize: number;
  width?: number;
  height?: number;
  autoResize: (typeof AUTO_RESIZE)[number];
  truncation?: 'DISABLED' | 'ENDING';
  maxLines?: number;
  lineHeight?: LineHeight;
  letterSpacing?: LetterSpacing;
  alignH?: (typeof ALIGN_H)[number];
  alignV?: (typeof ALIGN_V)[number];
  textCase?: TextCase;
  decoration?: TextDecoration;
}

function nonBlank(params: JsonObject, key: string, fallback: string): string {
  const v = params[key];
  if (v === undefined || v === null) return fallback;
  if (typeof v !== 'string' || v.trim() === '') throw new OpError(`${key} must be a non-empty string`);
  return v;
}

function readText(p: JsonObject): TextSettings {
  const characters = p.text;
  if (typeof characters !== 'string' || characters === '') throw new OpError('text is required');
  const fontSize = optNumber(p, 'fontSize') ?? 14;
  if (fontSize < 1) throw new OpError(`fontSize must be at least 1, got: ${fontSize}`);
  const width = optSize(p, 'width');
  const height = optSize(p, 'height');
  const sized = width !== undefined || height !== undefined;
  const autoResize = oneOf(p, 'textAutoResize', AUTO_RESIZE, sized ? 'NONE' : 'WIDTH_AND_HEIGHT')!;
  if (autoResize === 'HEIGHT' && width === undefined) throw new OpError('width is required when textAutoResize=HEIGHT');
  if (autoResize === 'HEIGHT' && height !== undefined) throw new OpError('height cannot be fixed when textAutoResize=HEIGHT');
  if (autoResize === 'WIDTH_AND_HEIGHT' && sized) throw new OpError(`${width !== undefined ? 'width' : 'height'} cannot be fixed when textAutoResize=WIDTH_AND_HEIGHT`);

  const want: TextSettings = {
    characters,
    font: { family: nonBlank(p, 'fontFamily', 'Inter'), style: nonBlank(p, 'fontStyle', 'Regular') },
    fontSize,
    width,
    height,
    autoResize,
    truncation: oneOf(p, 'textTruncation', TRUNCATION),
    alignH: oneOf(p, 'textAlignHorizontal', ALIGN_H),
    alignV: oneOf(p, 'textAlignVertical', ALIGN_V),
    textCase: oneOf(p, 'textCase', CASES),
    decoration: oneOf(p, 'textDecoration', DECORATIONS),
  };

  const maxLines = optNumber(p, 'maxLines');
  if (maxLines !== undefined) {
    if (!Number.isInteger(maxLines) || maxLines < 1) throw new OpError('maxLines must be an integer greater than or equal to 1');
    if (want.truncation !== 'ENDING') throw new OpError('textTruncation=ENDING is required when maxLines is provided');
    want.maxLines = maxLines;
  }

  const lhValue = optNumber(p, 'lineHeightValue');
  const lhUnit = oneOf(p, 'lineHeightUnit', LINE_HEIGHT_UNITS, lhValue !== undefined ? 'PIXELS' : undefined);
  if (lhUnit === 'AUTO') {
    if (lhValue !== undefined) throw new OpError('lineHeightValue must be omitted when lineHeightUnit=AUTO');
    want.lineHeight = { unit: 'AUTO' };
  } else if (lhUnit) {
    if (lhValue === undefined) throw new OpError('lineHeightValue is required when lineHeightUnit is PIXELS or PERCENT');
    if (!(lhValue > 0)) throw new OpError(`lineHeightValue must be positive, got: ${lhValue}`);
    want.lineHeight = { unit: lhUnit, value: lhValue };
  }

  const lsValue = optNumber(p, 'letterSpacingValue');
  const lsUnit = oneOf(p, 'letterSpacingUnit', LETTER_SPACING_UNITS, 'PIXELS');
  if (lsValue !== undefined) want.letterSpacing = { unit: lsUnit!, value: lsValue };
  else if (p.letterSpacingUnit !== undefined && p.letterSpacingUnit !== null) {
    throw new OpError('letterSpacingValue is required when letterSpacingUnit is provided');
  }
  return want;
}

async function createText(req: OpRequest): Promise<Json> {
  const p = req.params;
  const want = readText(p);
  const parent = await resolveParent(str(p, 'parentId'), 'TEXT');
  const fill = fillFrom(p) ?? solidPaint({ r: 0, g: 0, b: 0, a: 1 });
  const x = optNumber(p, 'x') ?? 0;
  const y = optNumber(p, 'y') ?? 0;
  // The font first: a missing one fails the call before any layer exists.
  await loadFontOrExplain(want.font);
  const text = figma.createText();
  return finishOrRemove(text, async () => {
    await placeIn(parent, text);
    // The new layer's own starting font too, where the editor has it: some
    // font changes touch the font being replaced as well.
    if (text.fontName !== figma.mixed) await figma.loadFontAsync(text.fontName as FontName).catch(() => undefined);
    text.fontName = want.font;
    text.fontSize = want.fontSize;
    text.characters = want.characters;
    // Typography before box sizing, so a fixed box keeps exactly the size asked for.
    if (want.lineHeight) text.lineHeight = want.lineHeight;
    if (want.letterSpacing) text.letterSpacing = want.letterSpacing;
    if (want.textCase) text.textCase = want.textCase;
    if (want.decoration) text.textDecoration = want.decoration;
    if (want.alignH) text.textAlignHorizontal = want.alignH;
    if (want.alignV) text.textAlignVertical = want.alignV;
    if (want.autoResize === 'NONE') text.resize(want.width ?? text.width, want.height ?? text.height);
    else if (want.autoResize === 'HEIGHT') text.resize(want.width!, text.height);
    text.textAutoResize = want.autoResize;
    if (want.truncation) text.textTruncation = want.truncation;
    if (want.maxLines !== undefined) text.maxLines = want.maxLines;
    text.x = x;
    text.y = y;
    text.fills = [fill];
    // Without a name the layer is named after its content, and follows it.
    const name = str(p, 'name');
    if (name) text.name = name;
    return { ...nodeRef(text), characters: text.characters };
  });
}

// ---- sections ----

const SECTION_WIDTH = 1200;
const SECTION_HEIGHT = 900;
/** Space left between sections placed side by side. */
export const SECTION_GUTTER = 120;

/** A number as the server prints it (%g: six significant digits). */
function fmt(v: number): string {
  return String(Number(v.toPrecision(6)));
}

async function createSection(req: OpRequest): Promise<Json> {
  const p = req.params;
  const parentId = str(p, 'parentId');
  const parent = parentId ? await figma.getNodeByIdAsync(parentId) : figma.currentPage;
  if (!parent) throw new OpError(`Node not found: ${parentId}`);
  if (parent.type !== 'PAGE' && parent.type !== 'SECTION') {
    throw new OpError(`parentId must be a SECTION or a page, got a ${parent.type} (${parent.id})`);
  }
  checkCanHold(parent, 'SECTION');
  if (parent.type === 'PAGE') await parent.loadAsync();
  const width = optSize(p, 'width') ?? SECTION_WIDTH;
  const height = optSize(p, 'height') ?? SECTION_HEIGHT;
  const y = optNumber(p, 'y') ?? 0;

  // The row: sibling sections that share some of the new section's height.
  const row = parent.children.filter(
    (c): c is SectionNode => c.type === 'SECTION' && c.y < y + height && y < c.y + c.height,
  );
  const freeX = row.reduce((max, s) => Math.max(max, s.x + s.width + SECTION_GUTTER), 0);
  let x = optNumber(p, 'x');
  if (x !== undefined) {
    const xx = x;
    const hit = row.find((s) => xx < s.x + s.width && s.x < xx + width);
    if (hit) {
      throw new OpError(`x ${fmt(xx)} lands inside section "${hit.name}" (${hit.id}); the next free x in this row is ${fmt(freeX)}`);
    }
  } else {
    x = row.length ? freeX : 0;
  }

  const section = figma.createSection();
  return finishOrRemove(section, async () => {
    await placeIn(parent, section);
    section.name = nameOr(p, 'Section');
    section.resizeWithoutConstraints(width, height);
    section.x = x;
    section.y = y;
    return { ...nodeRef(section), x: tidy(section.x), y: tidy(section.y) };
  });
}

// ---- clones ----

async function cloneNode(req: OpRequest): Promise<Json> {
  const source = await requireScene(singleTargetId(req));
  const p = req.params;
  const parentId = str(p, 'parentId');
  const sourceParent = source.parent;
  if (!sourceParent) throw new OpError(`Node ${source.id} has no parent to clone into`);
  const parent = parentId ? await resolveParent(parentId, source.type) : sourceParent;
  if (!parentId) checkCanHold(parent, source.type);
  const x = optNumber(p, 'x');
  const y = optNumber(p, 'y');
  const copy = source.clone();
  return finishOrRemove(copy, async () => {
    // Next to the source (just above it) in its own parent, else on top of the new parent.
    if (parent === sourceParent) await placeIn(parent, copy, parent.children.indexOf(source) + 1);
    else await placeIn(parent, copy);
    if (x !== undefined) copy.x = x;
    if (y !== undefined) copy.y = y;
    return { ...summary(copy), sourceId: source.id };
  });
}

// ---- images ----

/** Base64 text the server may send for one image: about 24 MiB of image data. */
export const MAX_IMAGE_BASE64 = 32 * 1024 * 1024;
const SCALE_MODES = ['FILL', 'FIT', 'CROP', 'TILE'] as const;

function imageKind(bytes: Uint8Array): string | undefined {
  const starts = (sig: number[]) => sig.every((b, i) => bytes[i] === b);
  if (starts([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) return 'PNG';
  if (starts([0xff, 0xd8, 0xff])) return 'JPEG';
  if (starts([0x47, 0x49, 0x46, 0x38])) return 'GIF';
  return undefined;
}

/** The image bytes of `imageData`: plain base64 or a data: URL, white space ignored. */
function decodeImageData(v: Json | undefined): Uint8Array {
  if (typeof v !== 'string' || v === '') throw new OpError('imageData (base64) is required');
  if (v.length > MAX_IMAGE_BASE64) {
    throw new OpError(`imageData is ${Math.round(v.length / 1048576)} MiB of base64; the limit is ${MAX_IMAGE_BASE64 / 1048576} MiB — send a smaller PNG or JPG (Figma keeps at most 4096 px a side)`);
  }
  let text = v;
  const dataUrl = /^data:([^,]*),/.exec(text);
  if (dataUrl) {
    if (!/;base64$/i.test(dataUrl[1]!)) throw new OpError('imageData is a data: URL without base64 encoding; send base64 image bytes');
    text = text.slice(dataUrl[0].length);
  }
  text = text.replace(/\s+/g, '');
  if (text === '' || text.length % 4 === 1 || !/^[A-Za-z0-9+/]*={0,2}$/.test(text)) {
    throw new OpError('imageData is not valid base64');
  }
  const bytes = figma.base64Decode(text);
  if (!imageKind(bytes)) throw new OpError('imageData is not a PNG, JPEG or GIF image');
  return bytes;
}

async function importImage(req: OpRequest): Promise<Json> {
  const p = req.params;
  const bytes = decodeImageData(p.imageData);
  const scaleMode = oneOf(p, 'scaleMode', SCALE_MODES, 'FILL')!;
  const parent = await resolveParent(str(p, 'parentId'), 'RECTANGLE');
  const b = box(p, 200);
  let image: Image;
  try {
    image = figma.createImage(bytes);
  } catch (err) {
    throw new OpError(`Figma could not import the image: ${errorText(err)} (PNG, JPEG or GIF up to 4096 px a side)`);
  }
  const rect = figma.createRectangle();
  return finishOrRemove(rect, async () => {
    await placeIn(parent, rect);
    rect.name = nameOr(p, 'Image');
    rect.resize(b.width, b.height);
    rect.x = b.x;
    rect.y = b.y;
    rect.fills = [{ type: 'IMAGE', scaleMode, imageHash: image.hash }];
    return { ...nodeRef(rect), imageHash: image.hash };
  });
}

// ---- SVG ----

/** SVG markup the server may send for one import. */
export const MAX_SVG_CHARS = 4 * 1024 * 1024;

async function importSvg(req: OpRequest): Promise<Json> {
  const p = req.params;
  const svg = p.svg;
  if (typeof svg !== 'string' || svg === '') throw new OpError('svg (markup string) is required');
  if (svg.length > MAX_SVG_CHARS) throw new OpError(`svg is ${svg.length} characters; the limit is ${MAX_SVG_CHARS} — simplify the artwork or import it as an image`);
  if (!svg.includes('<svg')) throw new OpError('svg must contain an <svg> element');
  const asGroup = p.asGroup === true;
  const parent = await resolveParent(str(p, 'parentId'), asGroup ? 'GROUP' : 'FRAME');
  const x = optNumber(p, 'x') ?? 0;
  const y = optNumber(p, 'y') ?? 0;
  const width = optSize(p, 'width');
  const height = optSize(p, 'height');
  let frame: FrameNode;
  try {
    frame = figma.createNodeFromSvg(svg);
  } catch (err) {
    throw new OpError(`Invalid SVG: ${errorText(err)}`);
  }
  return finishOrRemove(frame, async () => {
    await placeIn(parent, frame);
    // One dimension given: the other follows the artwork's proportions.
    if (width !== undefined || height !== undefined) {
      const w = width ?? (frame.width * height!) / frame.height;
      const h = height ?? (frame.height * width!) / frame.width;
      for (const child of frame.children) if ('constraints' in child) child.constraints = { horizontal: 'SCALE', vertical: 'SCALE' };
      frame.resize(Math.max(w, 0.01), Math.max(h, 0.01));
    }
    frame.x = x;
    frame.y = y;
    const name = nameOr(p, 'SVG');
    if (!asGroup) {
      frame.name = name;
      return nodeRef(frame);
    }
    if (frame.children.length === 0) throw new OpError('The SVG has no shapes to group; import it without asGroup');
    const group = figma.group(frame.children, parent, parent.children.indexOf(frame));
    frame.remove();
    group.name = name;
    return nodeRef(group);
  });
}
