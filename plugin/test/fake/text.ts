// Text layers. Changing characters or any text property needs every font the
// change touches loaded first (figma.loadFontAsync), as in Figma; the fake
// throws the same way. Text keeps per-character styles (font, size, line
// height, letter spacing, case, decoration) so mixed text behaves like the
// real API: figma.mixed for a mixed property, getRange*/setRange* for parts,
// insertCharacters/deleteCharacters keeping the styles around them.
// simplified: fills are one list for the whole text; no hyperlinks, lists or
// paragraph settings.
import type { Mixed } from './nodes';
import { type Axis, FakeGeometryNode, checkEnum } from './scene';
import { linkTextStyle } from './styles';

type TextKeys =
  | 'characters'
  | 'hasMissingFont'
  | 'autoRename'
  | 'fontSize'
  | 'fontName'
  | 'lineHeight'
  | 'letterSpacing'
  | 'textCase'
  | 'textDecoration'
  | 'textAlignHorizontal'
  | 'textAlignVertical'
  | 'textAutoResize'
  | 'textTruncation'
  | 'maxLines'
  | 'insertCharacters'
  | 'deleteCharacters'
  | 'getRangeFontName'
  | 'getRangeAllFontNames'
  | 'setRangeFontName'
  | 'getRangeFontSize'
  | 'setRangeFontSize'
  | 'getRangeLineHeight'
  | 'setRangeLineHeight'
  | 'getRangeLetterSpacing'
  | 'setRangeLetterSpacing'
  | 'getRangeTextCase'
  | 'setRangeTextCase'
  | 'getRangeTextDecoration'
  | 'setRangeTextDecoration'
  | 'getStyledTextSegments'
  | 'textStyleId'
  | 'setTextStyleIdAsync';

/** The segment fields the fake keeps per character; fills are the layer's (simplified: no per-range fills). */
type SegmentField = keyof Omit<StyledTextSegment, 'characters' | 'start' | 'end'>;
const SEGMENT_FIELDS: SegmentField[] = ['fontName', 'fontSize', 'lineHeight', 'letterSpacing', 'textCase', 'textDecoration', 'fills'];

/** The style of one character. */
export interface TextStyleRun {
  font: FontName;
  size: number;
  lineHeight: LineHeight;
  letterSpacing: LetterSpacing;
  textCase: TextCase;
  textDecoration: TextDecoration;
}

export function fontKey(f: FontName): string {
  return `${f.family}\u0000${f.style}`;
}

const TEXT_CASES: readonly TextCase[] = ['ORIGINAL', 'UPPER', 'LOWER', 'TITLE', 'SMALL_CAPS', 'SMALL_CAPS_FORCED'];
const DECORATIONS: readonly TextDecoration[] = ['NONE', 'UNDERLINE', 'STRIKETHROUGH'];
type AutoResize = 'NONE' | 'WIDTH_AND_HEIGHT' | 'HEIGHT' | 'TRUNCATE';

function defaultStyle(): TextStyleRun {
  return {
    font: { family: 'Inter', style: 'Regular' },
    size: 12,
    lineHeight: { unit: 'AUTO' },
    letterSpacing: { value: 0, unit: 'PERCENT' },
    textCase: 'ORIGINAL',
    textDecoration: 'NONE',
  };
}

/** A character style with Figma's defaults for what is not given (for fixtures that set `_runs`). */
export function textRun(font: FontName, size: number, rest: Partial<Omit<TextStyleRun, 'font' | 'size'>> = {}): TextStyleRun {
  return { ...defaultStyle(), font: { family: font.family, style: font.style }, size, ...rest };
}

function copyStyle(s: TextStyleRun): TextStyleRun {
  return structuredClone(s);
}

function checkFont(f: unknown): FontName {
  const font = f as FontName;
  if (typeof f === 'symbol' || !font || typeof font.family !== 'string' || typeof font.style !== 'string') {
    throw new Error('Expected "fontName" to be a FontName { family, style }');
  }
  return { family: font.family, style: font.style };
}

function checkSize(v: unknown): number {
  if (typeof v !== 'number' || !Number.isFinite(v) || v < 1) throw new Error('Expected "fontSize" to have value >= 1');
  return v;
}

function checkLineHeight(v: unknown): LineHeight {
  const lh = v as Record<string, unknown>;
  if (!lh || typeof lh !== 'object') throw new Error('Expected "lineHeight" to be an object');
  if (lh.unit === 'AUTO') {
    if (Object.keys(lh).some((k) => k !== 'unit')) throw new Error('in lineHeight: Unrecognized key(s) in object with unit "AUTO"');
    return { unit: 'AUTO' };
  }
  const unit = checkEnum('lineHeight.unit', lh.unit, ['PIXELS', 'PERCENT'] as const);
  if (Object.keys(lh).some((k) => k !== 'unit' && k !== 'value')) throw new Error('in lineHeight: Unrecognized key(s) in object');
  if (typeof lh.value !== 'number' || !Number.isFinite(lh.value) || lh.value < 0) {
    throw new Error('Expected "lineHeight.value" to have value >= 0');
  }
  return { value: lh.value, unit };
}

function checkLetterSpacing(v: unknown): LetterSpacing {
  const ls = v as Record<string, unknown>;
  if (!ls || typeof ls !== 'object') throw new Error('Expected "letterSpacing" to be an object');
  const unit = checkEnum('letterSpacing.unit', ls.unit, ['PIXELS', 'PERCENT'] as const);
  if (Object.keys(ls).some((k) => k !== 'unit' && k !== 'value')) throw new Error('in letterSpacing: Unrecognized key(s) in object');
  if (typeof ls.value !== 'number' || !Number.isFinite(ls.value)) throw new Error('Expected "letterSpacing.value" to be a finite number');
  return { value: ls.value, unit };
}

export class FakeText extends FakeGeometryNode implements Pick<TextNode, TextKeys> {
  readonly type = 'TEXT' as const;
  /** One style per character; an empty text keeps `_emptyStyle` for what is typed next. */
  _runs: TextStyleRun[] = [];
  _chars = '';
  _emptyStyle: TextStyleRun = defaultStyle();
  _textAutoResize: AutoResize = 'WIDTH_AND_HEIGHT';
  _textAlignHorizontal: 'LEFT' | 'CENTER' | 'RIGHT' | 'JUSTIFIED' = 'LEFT';
  _textAlignVertical: 'TOP' | 'CENTER' | 'BOTTOM' = 'TOP';
  _textTruncation: 'DISABLED' | 'ENDING' = 'DISABLED';
  _maxLines: number | null = null;
  /** The text style the layer is linked to (styles.ts), "" when none. */
  _textStyleId = '';
  /**
   * Layers from figma.createText() rename themselves after their characters
   * until renamed by hand; a layer built with a name of its own does not.
   */
  autoRename = false;

  override get name(): string {
    return super.name;
  }
  override set name(v: string) {
    super.name = v;
    this.autoRename = false;
  }

  /** Every character's style, or the empty text's one. */
  styles(): TextStyleRun[] {
    return this._runs.length ? this._runs : [this._emptyStyle];
  }

  private static fontsOf(styles: TextStyleRun[]): FontName[] {
    const seen = new Map<string, FontName>();
    for (const s of styles) seen.set(fontKey(s.font), s.font);
    return [...seen.values()];
  }

  /** Throws as Figma does when a font the change touches is not loaded. */
  requireLoaded(fonts: FontName[], property = 'characters'): void {
    for (const f of fonts) {
      if (!this.figma.isFontLoaded(f)) {
        throw new Error(
          `in set_${property}: Cannot write to node with unloaded font "${f.family} ${f.style}". ` +
            'Please call figma.loadFontAsync({ family: "' + f.family + '", style: "' + f.style + '" }) and await the returned promise first.',
        );
      }
    }
  }

  /** A change of the whole text: alive, writable, every font loaded (and `extra`), then the change and a re-fit. */
  private change(property: string, apply: () => void, extra: FontName[] = []): void {
    this.alive();
    this.figma.checkWritable();
    this.requireLoaded([...FakeText.fontsOf(this.styles()), ...extra], property);
    apply();
    this.autoSize();
  }

  private uniform<T>(pick: (s: TextStyleRun) => T, styles = this.styles()): T | Mixed {
    const first = JSON.stringify(pick(styles[0]!));
    if (styles.every((s) => JSON.stringify(pick(s)) === first)) return structuredClone(pick(styles[0]!));
    return this.figma.mixed;
  }

  private setAll(property: string, apply: (s: TextStyleRun) => void, extra: FontName[] = []): void {
    this.change(property, () => {
      for (const s of this._runs) apply(s);
      apply(this._emptyStyle);
    }, extra);
  }

  private range(start: number, end: number): TextStyleRun[] {
    if (!Number.isInteger(start) || !Number.isInteger(end) || start < 0 || end > this._chars.length || start >= end) {
      throw new Error(`Expected a valid range [${start}, ${end}) within [0, ${this._chars.length}]`);
    }
    return this._runs.slice(start, end);
  }

  private setRange(property: string, start: number, end: number, apply: (s: TextStyleRun) => void, extra: FontName[] = []): void {
    this.alive();
    this.figma.checkWritable();
    const runs = this.range(start, end);
    this.requireLoaded([...FakeText.fontsOf(runs), ...extra], property);
    for (const s of runs) apply(s);
    this.autoSize();
  }

  get textStyleId(): string {
    this.alive();
    return this._textStyleId;
  }
  async setTextStyleIdAsync(styleId: string): Promise<void> {
    linkTextStyle(this, styleId);
  }

  getStyledTextSegments<F extends SegmentField[]>(
    fields: F,
    start = 0,
    end = this._chars.length,
  ): Array<Pick<StyledTextSegment, F[number] | 'characters' | 'start' | 'end'>> {
    this.alive();
    for (const f of fields) {
      if (!SEGMENT_FIELDS.includes(f)) throw new Error(`simplified: the fake keeps no "${f}" per range`);
    }
    const runs = this.range(start, end);
    const style = (r: TextStyleRun) => {
      const s: Record<string, unknown> = {};
      if (fields.includes('fontName')) s.fontName = { ...r.font };
      if (fields.includes('fontSize')) s.fontSize = r.size;
      if (fields.includes('lineHeight')) s.lineHeight = { ...r.lineHeight };
      if (fields.includes('letterSpacing')) s.letterSpacing = { ...r.letterSpacing };
      if (fields.includes('textCase')) s.textCase = r.textCase;
      if (fields.includes('textDecoration')) s.textDecoration = r.textDecoration;
      if (fields.includes('fills')) s.fills = structuredClone(this._fills);
      return s;
    };
    const out: Array<Record<string, unknown>> = [];
    let from = 0;
    for (let i = 1; i <= runs.length; i++) {
      if (i < runs.length && JSON.stringify(style(runs[i]!)) === JSON.stringify(style(runs[from]!))) continue;
      out.push({ characters: this._chars.slice(start + from, start + i), start: start + from, end: start + i, ...style(runs[from]!) });
      from = i;
    }
    return out as never;
  }

  get hasMissingFont(): boolean {
    this.alive();
    return FakeText.fontsOf(this.styles()).some((f) => !this.figma.hasFont(f));
  }

  // --- characters -------------------------------------------------------

  get characters(): string {
    this.alive();
    return this._chars;
  }
  set characters(v: string) {
    // Setting the characters resets range styles: the text takes its first character's style.
    this.change('characters', () => {
      const text = String(v);
      const style = this._runs[0] ?? this._emptyStyle;
      this._chars = text;
      this._runs = Array.from({ length: text.length }, () => copyStyle(style));
      if (!text.length) this._emptyStyle = copyStyle(style);
      this.renamed();
    });
  }

  private renamed(): void {
    if (this.autoRename && this._chars.trim() !== '') super.name = this._chars;
  }

  insertCharacters(start: number, characters: string, useStyle: 'BEFORE' | 'AFTER' = 'BEFORE'): void {
    this.alive();
    this.figma.checkWritable();
    const len = this._chars.length;
    if (!Number.isInteger(start) || start < 0 || start > len) throw new Error(`Expected "start" to be within [0, ${len}]`);
    // The inserted text copies the character before (or after) the position, else the closest one.
    let donor: TextStyleRun = this._emptyStyle;
    if (len > 0) {
      const at = useStyle === 'AFTER' ? (start < len ? start : len - 1) : start > 0 ? start - 1 : 0;
      donor = this._runs[at]!;
    }
    this.requireLoaded([donor.font], 'characters');
    const text = String(characters);
    this._chars = this._chars.slice(0, start) + text + this._chars.slice(start);
    this._runs.splice(start, 0, ...Array.from({ length: text.length }, () => copyStyle(donor)));
    this.renamed();
    this.autoSize();
  }

  deleteCharacters(start: number, end: number): void {
    this.alive();
    this.figma.checkWritable();
    const runs = this.range(start, end);
    this.requireLoaded(FakeText.fontsOf(runs), 'characters');
    if (end - start === this._chars.length) this._emptyStyle = copyStyle(runs[0]!);
    this._chars = this._chars.slice(0, start) + this._chars.slice(end);
    this._runs.splice(start, end - start);
    this.renamed();
    this.autoSize();
  }

  // --- character styles: whole text and ranges ---------------------------

  get fontName(): FontName | Mixed {
    this.alive();
    return this.uniform((s) => s.font);
  }
  set fontName(f: FontName | Mixed) {
    const font = checkFont(f);
    this.setAll('fontName', (s) => (s.font = { ...font }), [font]);
  }
  getRangeFontName(start: number, end: number): FontName | Mixed {
    this.alive();
    return this.uniform((s) => s.font, this.range(start, end));
  }
  getRangeAllFontNames(start: number, end: number): FontName[] {
    this.alive();
    return FakeText.fontsOf(this.range(start, end)).map((f) => ({ ...f }));
  }
  setRangeFontName(start: number, end: number, f: FontName): void {
    const font = checkFont(f);
    this.setRange('fontName', start, end, (s) => (s.font = { ...font }), [font]);
  }

  get fontSize(): number | Mixed {
    this.alive();
    return this.uniform((s) => s.size);
  }
  set fontSize(v: number | Mixed) {
    const size = checkSize(v);
    this.setAll('fontSize', (s) => (s.size = size));
  }
  getRangeFontSize(start: number, end: number): number | Mixed {
    this.alive();
    return this.uniform((s) => s.size, this.range(start, end));
  }
  setRangeFontSize(start: number, end: number, v: number): void {
    const size = checkSize(v);
    this.setRange('fontSize', start, end, (s) => (s.size = size));
  }

  get lineHeight(): LineHeight | Mixed {
    this.alive();
    return this.uniform((s) => s.lineHeight);
  }
  set lineHeight(v: LineHeight | Mixed) {
    const lh = checkLineHeight(v);
    this.setAll('lineHeight', (s) => (s.lineHeight = { ...lh }));
  }
  getRangeLineHeight(start: number, end: number): LineHeight | Mixed {
    this.alive();
    return this.uniform((s) => s.lineHeight, this.range(start, end));
  }
  setRangeLineHeight(start: number, end: number, v: LineHeight): void {
    const lh = checkLineHeight(v);
    this.setRange('lineHeight', start, end, (s) => (s.lineHeight = { ...lh }));
  }

  get letterSpacing(): LetterSpacing | Mixed {
    this.alive();
    return this.uniform((s) => s.letterSpacing);
  }
  set letterSpacing(v: LetterSpacing | Mixed) {
    const ls = checkLetterSpacing(v);
    this.setAll('letterSpacing', (s) => (s.letterSpacing = { ...ls }));
  }
  getRangeLetterSpacing(start: number, end: number): LetterSpacing | Mixed {
    this.alive();
    return this.uniform((s) => s.letterSpacing, this.range(start, end));
  }
  setRangeLetterSpacing(start: number, end: number, v: LetterSpacing): void {
    const ls = checkLetterSpacing(v);
    this.setRange('letterSpacing', start, end, (s) => (s.letterSpacing = { ...ls }));
  }

  get textCase(): TextCase | Mixed {
    this.alive();
    return this.uniform((s) => s.textCase);
  }
  set textCase(v: TextCase | Mixed) {
    const c = checkEnum('textCase', v, TEXT_CASES);
    this.setAll('textCase', (s) => (s.textCase = c));
  }
  getRangeTextCase(start: number, end: number): TextCase | Mixed {
    this.alive();
    return this.uniform((s) => s.textCase, this.range(start, end));
  }
  setRangeTextCase(start: number, end: number, v: TextCase): void {
    const c = checkEnum('textCase', v, TEXT_CASES);
    this.setRange('textCase', start, end, (s) => (s.textCase = c));
  }

  get textDecoration(): TextDecoration | Mixed {
    this.alive();
    return this.uniform((s) => s.textDecoration);
  }
  set textDecoration(v: TextDecoration | Mixed) {
    const d = checkEnum('textDecoration', v, DECORATIONS);
    this.setAll('textDecoration', (s) => (s.textDecoration = d));
  }
  getRangeTextDecoration(start: number, end: number): TextDecoration | Mixed {
    this.alive();
    return this.uniform((s) => s.textDecoration, this.range(start, end));
  }
  setRangeTextDecoration(start: number, end: number, v: TextDecoration): void {
    const d = checkEnum('textDecoration', v, DECORATIONS);
    this.setRange('textDecoration', start, end, (s) => (s.textDecoration = d));
  }

  // --- the text box ------------------------------------------------------

  get textAlignHorizontal(): 'LEFT' | 'CENTER' | 'RIGHT' | 'JUSTIFIED' {
    this.alive();
    return this._textAlignHorizontal;
  }
  set textAlignHorizontal(v: 'LEFT' | 'CENTER' | 'RIGHT' | 'JUSTIFIED') {
    const a = checkEnum('textAlignHorizontal', v, ['LEFT', 'CENTER', 'RIGHT', 'JUSTIFIED'] as const);
    this.change('textAlignHorizontal', () => (this._textAlignHorizontal = a));
  }
  get textAlignVertical(): 'TOP' | 'CENTER' | 'BOTTOM' {
    this.alive();
    return this._textAlignVertical;
  }
  set textAlignVertical(v: 'TOP' | 'CENTER' | 'BOTTOM') {
    const a = checkEnum('textAlignVertical', v, ['TOP', 'CENTER', 'BOTTOM'] as const);
    this.change('textAlignVertical', () => (this._textAlignVertical = a));
  }
  get textAutoResize(): AutoResize {
    this.alive();
    return this._textAutoResize;
  }
  set textAutoResize(v: AutoResize) {
    const mode = checkEnum('textAutoResize', v, ['NONE', 'WIDTH_AND_HEIGHT', 'HEIGHT', 'TRUNCATE'] as const);
    this.change('textAutoResize', () => (this._textAutoResize = mode));
    this._parent?.childrenChanged();
  }
  get textTruncation(): 'DISABLED' | 'ENDING' {
    this.alive();
    return this._textTruncation;
  }
  set textTruncation(v: 'DISABLED' | 'ENDING') {
    const t = checkEnum('textTruncation', v, ['DISABLED', 'ENDING'] as const);
    this.change('textTruncation', () => (this._textTruncation = t));
  }
  get maxLines(): number | null {
    this.alive();
    return this._maxLines;
  }
  set maxLines(v: number | null) {
    if (v !== null && (typeof v !== 'number' || !Number.isInteger(v) || v < 1)) {
      throw new Error('Expected "maxLines" to be an integer >= 1 or null');
    }
    this.change('maxLines', () => (this._maxLines = v));
  }

  // Text hugs its content as its auto-resize mode says; HUG and FIXED sizing set that mode.
  override canHug(): boolean {
    return true;
  }
  override hugs(axis: Axis): boolean {
    const m = this._textAutoResize;
    return axis === 'x' ? m === 'WIDTH_AND_HEIGHT' : m === 'WIDTH_AND_HEIGHT' || m === 'HEIGHT';
  }
  override setHug(axis: Axis, on: boolean): void {
    const m = this._textAutoResize;
    if (axis === 'x') this.textAutoResize = on ? 'WIDTH_AND_HEIGHT' : m === 'WIDTH_AND_HEIGHT' ? 'HEIGHT' : m;
    else this.textAutoResize = on ? (m === 'WIDTH_AND_HEIGHT' ? m : 'HEIGHT') : 'NONE';
  }

  /**
   * Fits the box to the text as the auto-resize mode says. simplified: each
   * character is 0.6 em wide plus its letter spacing; lines break only at
   * newlines (no wrapping at the box's width); a line is as high as its first
   * character's line height (AUTO: 1.2 em); maxLines caps the lines when
   * truncating.
   */
  autoSize(): void {
    if (this._textAutoResize !== 'WIDTH_AND_HEIGHT' && this._textAutoResize !== 'HEIGHT') return;
    const lines: TextStyleRun[][] = [[]];
    for (let i = 0; i < this._chars.length; i++) {
      if (this._chars[i] === '\n') lines.push([]);
      else lines[lines.length - 1]!.push(this._runs[i]!);
    }
    let shown = lines;
    if (this._textTruncation === 'ENDING' && this._maxLines !== null) shown = lines.slice(0, this._maxLines);
    const charWidth = (s: TextStyleRun) => 0.6 * s.size + (s.letterSpacing.unit === 'PIXELS' ? s.letterSpacing.value : (s.letterSpacing.value / 100) * s.size);
    const lineHeight = (s: TextStyleRun) =>
      s.lineHeight.unit === 'AUTO' ? 1.2 * s.size : s.lineHeight.unit === 'PIXELS' ? s.lineHeight.value : (s.lineHeight.value / 100) * s.size;
    // Characters of one style are counted, then multiplied once: a uniform line is
    // count × size × 0.6 exactly, as the simulator sizes it (no rounding drift from adding).
    const lineWidth = (line: TextStyleRun[]) => {
      const counts = new Map<string, { s: TextStyleRun; n: number }>();
      for (const s of line) {
        const key = `${s.size}|${s.letterSpacing.unit}|${s.letterSpacing.value}`;
        const c = counts.get(key);
        if (c) c.n++;
        else counts.set(key, { s, n: 1 });
      }
      let w = 0;
      for (const { s, n } of counts.values()) w += n * s.size * 0.6 + n * (charWidth(s) - 0.6 * s.size);
      return w;
    };
    if (this._textAutoResize === 'WIDTH_AND_HEIGHT') {
      this._width = Math.max(1, ...shown.map(lineWidth));
    }
    this._height = Math.max(1, shown.reduce((h, l) => h + lineHeight(l[0] ?? this._runs[0] ?? this._emptyStyle), 0));
  }
}
