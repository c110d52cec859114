// Text content and typography. Every font a change touches is loaded first
// (mixed text: every font of every range); a font the editor does not have
// fails the request, naming it, before anything is changed.
import type { Json, JsonObject } from '../../shared/protocol';
import type { OpContext, OpRequest } from '../dispatch';
import { OpError } from '../errors';
import { choice, loadFonts, numberParam, plain, requireText, summary, textFonts } from '../modify_util';
import { pageOf } from '../nodes';
import { requireNode, requireScene, singleTargetId, targetIds } from '../params';
import type { Register } from './index';

/** Most text nodes one find-and-replace scans. */
export const MAX_SCANNED_TEXTS = 50000;
/** Most changed nodes the answer lists (the count covers all). */
export const MAX_LISTED_CHANGES = 200;
/** Longest before/after text the answer shows. */
export const MAX_SHOWN_CHARS = 300;

/** The text node's content and typography as answered; mixed values read "MIXED". */
export function describeText(node: TextNode): JsonObject {
  return {
    ...summary(node),
    characters: node.characters,
    fontName: plain(node.fontName),
    fontSize: plain(node.fontSize),
    lineHeight: plain(node.lineHeight),
    letterSpacing: plain(node.letterSpacing),
    textCase: plain(node.textCase),
    textDecoration: plain(node.textDecoration),
    textAlignHorizontal: node.textAlignHorizontal,
    textAlignVertical: node.textAlignVertical,
    textAutoResize: node.textAutoResize,
    textTruncation: node.textTruncation,
    maxLines: node.maxLines,
  };
}

// ---------------------------------------------------------------------------
// set_text

async function setText(req: OpRequest): Promise<JsonObject> {
  const text = req.params.text;
  if (typeof text !== 'string') throw new OpError('text is required');
  const node = requireText(await requireScene(singleTargetId(req)));
  await loadFonts(textFonts(node));
  node.characters = text;
  return { id: node.id, name: node.name, characters: node.characters };
}

// ---------------------------------------------------------------------------
// set_text_properties

const TEXT_KEYS = [
  'width', 'height', 'fontSize', 'fontFamily', 'fontStyle', 'textAutoResize', 'textTruncation', 'maxLines', 'lineHeightValue',
  'lineHeightUnit', 'letterSpacingValue', 'letterSpacingUnit', 'textAlignHorizontal', 'textAlignVertical', 'textCase', 'textDecoration',
] as const;

type AutoResize = 'NONE' | 'WIDTH_AND_HEIGHT' | 'HEIGHT';

interface TextProps {
  width?: number;
  height?: number;
  fontSize?: number;
  fontFamily?: string;
  fontStyle?: string;
  textAutoResize?: AutoResize;
  textTruncation?: 'DISABLED' | 'ENDING';
  /** null clears the limit; undefined leaves it. */
  maxLines?: number | null;
  lineHeightValue?: number;
  lineHeightUnit?: 'PIXELS' | 'PERCENT' | 'AUTO';
  letterSpacingValue?: number;
  letterSpacingUnit?: 'PIXELS' | 'PERCENT';
  textAlignHorizontal?: 'LEFT' | 'CENTER' | 'RIGHT' | 'JUSTIFIED';
  textAlignVertical?: 'TOP' | 'CENTER' | 'BOTTOM';
  textCase?: TextCase;
  textDecoration?: TextDecoration;
}

function nonBlank(p: JsonObject, key: string): string | undefined {
  const v = p[key];
  if (v === undefined || v === null) return undefined;
  if (typeof v !== 'string' || v.trim() === '') throw new OpError(`${key} must be a non-empty string`);
  return v;
}

/** Reads and checks the text properties (the same rules the server checks before sending). */
export function readTextProps(p: JsonObject): TextProps {
  if (!TEXT_KEYS.some((k) => k in p)) throw new OpError('at least one text property is required');
  const t: TextProps = {
    width: numberParam(p, 'width', { min: 0, exclusive: true }),
    height: numberParam(p, 'height', { min: 0, exclusive: true }),
    fontSize: numberParam(p, 'fontSize', { min: 1 }),
    fontFamily: nonBlank(p, 'fontFamily'),
    fontStyle: nonBlank(p, 'fontStyle'),
    textAutoResize: choice(p, 'textAutoResize', ['NONE', 'WIDTH_AND_HEIGHT', 'HEIGHT'] as const),
    textTruncation: choice(p, 'textTruncation', ['DISABLED', 'ENDING'] as const),
    lineHeightValue: numberParam(p, 'lineHeightValue', { min: 0, exclusive: true }),
    lineHeightUnit: choice(p, 'lineHeightUnit', ['PIXELS', 'PERCENT', 'AUTO'] as const),
    letterSpacingValue: numberParam(p, 'letterSpacingValue'),
    letterSpacingUnit: choice(p, 'letterSpacingUnit', ['PIXELS', 'PERCENT'] as const),
    textAlignHorizontal: choice(p, 'textAlignHorizontal', ['LEFT', 'CENTER', 'RIGHT', 'JUSTIFIED'] as const),
    textAlignVertical: choice(p, 'textAlignVertical', ['TOP', 'CENTER', 'BOTTOM'] as const),
    textCase: choice(p, 'textCase', ['ORIGINAL', 'UPPER', 'LOWER', 'TITLE', 'SMALL_CAPS', 'SMALL_CAPS_FORCED'] as const),
    textDecoration: choice(p, 'textDecoration', ['NONE', 'UNDERLINE', 'STRIKETHROUGH'] as const),
  };
  if ('maxLines' in p) {
    const m = p.maxLines;
    if (m === null) t.maxLines = null;
    else if (typeof m !== 'number' || !Number.isInteger(m) || m < 1) throw new OpError('maxLines must be an integer greater than or equal to 1');
    else t.maxLines = m;
  }
  if (t.lineHeightUnit === 'AUTO' && t.lineHeightValue !== undefined) throw new OpError('lineHeightValue must be omitted when lineHeightUnit=AUTO');
  if (t.letterSpacingUnit !== undefined && t.letterSpacingValue === undefined) {
    throw new OpError('letterSpacingValue is required when letterSpacingUnit is provided');
  }
  if (t.textAutoResize === 'HEIGHT' && t.height !== undefined) throw new OpError('height cannot be fixed when textAutoResize=HEIGHT');
  if (t.textAutoResize === 'WIDTH_AND_HEIGHT' && t.width !== undefined) throw new OpError('width cannot be fixed when textAutoResize=WIDTH_AND_HEIGHT');
  if (t.textAutoResize === 'WIDTH_AND_HEIGHT' && t.height !== undefined) throw new OpError('height cannot be fixed when textAutoResize=WIDTH_AND_HEIGHT');
  return t;
}

/** The font the properties ask for, or undefined when they keep the current one. */
function requestedFont(node: TextNode, t: TextProps): FontName | undefined {
  if (t.fontFamily === undefined && t.fontStyle === undefined) return undefined;
  const current = node.fontName;
  if (typeof current === 'symbol') {
    if (t.fontFamily === undefined || t.fontStyle === undefined) {
      throw new OpError(`Node ${node.id} mixes several fonts; give both fontFamily and fontStyle to set one font for the whole text`);
    }
    return { family: t.fontFamily, style: t.fontStyle };
  }
  return { family: t.fontFamily ?? current.family, style: t.fontStyle ?? current.style };
}

/**
 * The auto-resize mode the text ends with: the one asked for; else a given
 * height fixes the box (NONE) and a given width alone fixes the width of an
 * auto-width text, whose height then follows its content (HEIGHT).
 */
function targetAutoResize(node: TextNode, t: TextProps): TextNode['textAutoResize'] | undefined {
  if (t.textAutoResize) return t.textAutoResize;
  if (t.height !== undefined) return 'NONE';
  if (t.width !== undefined) return node.textAutoResize === 'WIDTH_AND_HEIGHT' ? 'HEIGHT' : node.textAutoResize;
  return undefined;
}

/** Applies the properties: typography first, then the box, so a fixed size stays exact. */
export function applyTextProps(node: TextNode, t: TextProps, font: FontName | undefined): void {
  if (font) node.fontName = font;
  if (t.fontSize !== undefined) node.fontSize = t.fontSize;
  if (t.lineHeightUnit === 'AUTO') node.lineHeight = { unit: 'AUTO' };
  else if (t.lineHeightValue !== undefined) {
    const now = node.lineHeight;
    const unit = t.lineHeightUnit ?? (typeof now !== 'symbol' && now.unit !== 'AUTO' ? now.unit : 'PIXELS');
    node.lineHeight = { value: t.lineHeightValue, unit };
  }
  if (t.letterSpacingValue !== undefined) {
    const now = node.letterSpacing;
    const unit = t.letterSpacingUnit ?? (typeof now !== 'symbol' ? now.unit : 'PIXELS');
    node.letterSpacing = { value: t.letterSpacingValue, unit };
  }
  if (t.textCase) node.textCase = t.textCase;
  if (t.textDecoration) node.textDecoration = t.textDecoration;
  if (t.textAlignHorizontal) node.textAlignHorizontal = t.textAlignHorizontal;
  if (t.textAlignVertical) node.textAlignVertical = t.textAlignVertical;
  if (t.textTruncation) node.textTruncation = t.textTruncation;
  if (t.maxLines !== undefined) node.maxLines = t.maxLines;
  const mode = targetAutoResize(node, t);
  if (mode) node.textAutoResize = mode;
  if (t.width !== undefined || t.height !== undefined) {
    node.resize(t.width ?? node.width, t.height ?? node.height);
    // A resize may leave an auto-resize mode behind; the box keeps the one asked for.
    if (mode && node.textAutoResize !== mode) node.textAutoResize = mode;
  }
}

async function setTextProperties(req: OpRequest): Promise<JsonObject> {
  const t = readTextProps(req.params);
  const node = requireText(await requireScene(singleTargetId(req)));
  if (t.maxLines !== undefined && t.maxLines !== null && (t.textTruncation ?? node.textTruncation) !== 'ENDING') {
    throw new OpError('textTruncation=ENDING is required when maxLines is provided');
  }
  const font = requestedFont(node, t);
  await loadFonts([...textFonts(node), ...(font ? [font] : [])]);
  applyTextProps(node, t, font);
  return describeText(node);
}

// ---------------------------------------------------------------------------
// find_replace_text

/** One replacement: the characters [start, end) of the old text become `text`. */
export interface TextEdit {
  start: number;
  end: number;
  text: string;
}

/**
 * What a JavaScript replacement pattern gives for one match: $$, $&, $`,
 * $', $1–$99 and $<name>, as String.prototype.replace reads them.
 */
export function expandReplacement(
  pattern: string,
  match: string,
  captures: ReadonlyArray<string | undefined>,
  offset: number,
  input: string,
  groups: Record<string, string | undefined> | undefined,
): string {
  let out = '';
  for (let i = 0; i < pattern.length; i++) {
    const c = pattern[i]!;
    const next = pattern[i + 1];
    if (c !== '$' || next === undefined) {
      out += c;
      continue;
    }
    if (next === '$') {
      out += '$';
      i++;
    } else if (next === '&') {
      out += match;
      i++;
    } else if (next === '`') {
      out += input.slice(0, offset);
      i++;
    } else if (next === "'") {
      out += input.slice(offset + match.length);
      i++;
    } else if (next >= '0' && next <= '9') {
      const two = pattern.slice(i + 1, i + 3);
      const twoNum = /^\d\d$/.test(two) ? Number(two) : NaN;
      const oneNum = Number(next);
      if (twoNum >= 1 && twoNum <= captures.length) {
        out += captures[twoNum - 1] ?? '';
        i += 2;
      } else if (oneNum >= 1 && oneNum <= captures.length) {
        out += captures[oneNum - 1] ?? '';
        i += 1;
      } else {
        out += '$';
      }
    } else if (next === '<' && groups !== undefined) {
      const close = pattern.indexOf('>', i + 2);
      if (close < 0) {
        out += '$';
      } else {
        out += groups[pattern.slice(i + 2, close)] ?? '';
        i = close;
      }
    } else {
      out += '$';
    }
  }
  return out;
}

/** The matches of `find` in `text` and the text after replacing them. */
export function planReplace(text: string, find: string, replace: string, regex: RegExp | null): { after: string; edits: TextEdit[] } {
  const edits: TextEdit[] = [];
  if (!regex) {
    let out = '';
    let from = 0;
    for (let at = text.indexOf(find); at >= 0; at = text.indexOf(find, at + find.length)) {
      edits.push({ start: at, end: at + find.length, text: replace });
      out += text.slice(from, at) + replace;
      from = at + find.length;
    }
    return { after: edits.length ? out + text.slice(from) : text, edits };
  }
  regex.lastIndex = 0;
  const after = text.replace(regex, (...args: unknown[]) => {
    // (match, ...captures, offset, input[, groups])
    const hasGroups = typeof args[args.length - 1] === 'object' && args[args.length - 1] !== null;
    const offsetAt = args.length - (hasGroups ? 3 : 2);
    const match = args[0] as string;
    const offset = args[offsetAt] as number;
    const captures = args.slice(1, offsetAt) as Array<string | undefined>;
    const groups = hasGroups ? (args[args.length - 1] as Record<string, string | undefined>) : undefined;
    const replacement = expandReplacement(replace, match, captures, offset, text, groups);
    edits.push({ start: offset, end: offset + match.length, text: replacement });
    return replacement;
  });
  return { after, edits };
}

/**
 * Applies the edits in place, last first, so each character keeps its
 * style: a replacement takes the style of the last character it replaces
 * (an insertion, the style of the character before it).
 */
export function applyEdits(node: TextNode, edits: TextEdit[]): void {
  for (let k = edits.length - 1; k >= 0; k--) {
    const { start, end, text } = edits[k]!;
    if (text !== '') {
      if (end > start) node.insertCharacters(end, text, 'BEFORE');
      else node.insertCharacters(start, text, start > 0 ? 'BEFORE' : 'AFTER');
    }
    if (end > start) node.deleteCharacters(start, end);
  }
}

function clip(text: string): string {
  return text.length > MAX_SHOWN_CHARS ? `${text.slice(0, MAX_SHOWN_CHARS)}…` : text;
}

/** The text nodes under the roots (a TEXT root counts itself), each once. */
async function textsUnder(roots: BaseNode[], ctx: OpContext): Promise<TextNode[]> {
  const seen = new Map<string, TextNode>();
  for (const root of roots) {
    // Another page's layers are readable once that page is loaded; the document's, once all are.
    let scopes: Array<PageNode | (SceneNode & ChildrenMixin)> = [];
    if (root.type === 'DOCUMENT') {
      await figma.loadAllPagesAsync();
      scopes = [...root.children];
    } else {
      const page = root.type === 'PAGE' ? root : pageOf(root);
      if (page && page !== figma.currentPage) await page.loadAsync();
      if (root.type === 'TEXT') seen.set(root.id, root);
      else if (root.type === 'PAGE' || 'findAllWithCriteria' in root) scopes = [root as PageNode | (SceneNode & ChildrenMixin)];
    }
    for (const scope of scopes) {
      for (const t of scope.findAllWithCriteria({ types: ['TEXT'] })) seen.set(t.id, t);
    }
    if (seen.size > MAX_SCANNED_TEXTS) {
      throw new OpError(`The search covers more than ${MAX_SCANNED_TEXTS} text nodes; give a smaller subtree as nodeId`);
    }
    ctx.tick(5, 'collecting text nodes');
  }
  return [...seen.values()];
}

async function findReplaceText(req: OpRequest, ctx: OpContext): Promise<JsonObject> {
  const p = req.params;
  const find = p.find;
  if (typeof find !== 'string' || find === '') throw new OpError('find is required');
  const replace = p.replace;
  if (typeof replace !== 'string') throw new OpError('replace is required (an empty string deletes the matches)');
  const useRegex = p.useRegex === true;
  const flags = typeof p.regexFlags === 'string' && p.regexFlags !== '' ? p.regexFlags : 'g';
  let regex: RegExp | null = null;
  if (useRegex) {
    try {
      regex = new RegExp(find, flags);
    } catch (err) {
      throw new OpError(`Invalid regular expression: ${find} (${(err as Error).message})`);
    }
  }
  const ids = [...new Set(targetIds(req))];
  const roots: BaseNode[] = ids.length ? [] : [figma.currentPage];
  for (const id of ids) roots.push(await requireNode(id));
  const texts = await textsUnder(roots, ctx);

  // Plan every change first: a missing font then fails the call before any text changes.
  const plans: Array<{ node: TextNode; before: string; after: string; edits: TextEdit[] }> = [];
  texts.forEach((node, i) => {
    const before = node.characters;
    const { after, edits } = planReplace(before, find, replace, regex);
    if (after !== before) plans.push({ node, before, after, edits });
    ctx.tick(10 + (40 * i) / texts.length, 'searching text');
  });
  await loadFonts(plans.flatMap((pl) => textFonts(pl.node)));

  const changed: Json[] = [];
  plans.forEach((pl, i) => {
    applyEdits(pl.node, pl.edits);
    if (changed.length < MAX_LISTED_CHANGES) {
      changed.push({ id: pl.node.id, name: pl.node.name, before: clip(pl.before), after: clip(pl.node.characters) });
    }
    ctx.tick(50 + (50 * i) / plans.length, 'replacing text');
  });
  const answer: JsonObject = { changed, count: plans.length, scanned: texts.length };
  if (plans.length > changed.length) answer.truncated = true;
  return answer;
}

export function registerTextOps(add: Register): void {
  add('set_text', setText);
  add('set_text_properties', setTextProperties);
  add('find_replace_text', findReplaceText);
}
