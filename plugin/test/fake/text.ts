// Text layers. Changing characters or any text property needs every font the
// change touches loaded first (figma.loadFontAsync), as in Figma; the fake
// throws the same way. Text keeps per-character styles as runs so mixed fonts
// behave like the real API (figma.mixed for a mixed property).
import type { Mixed } from './nodes';
import { FakeGeometryNode } from './scene';
import { linkTextStyle } from './styles';

type TextKeys =
  | 'characters'
  | 'fontSize'
  | 'fontName'
  | 'getRangeFontName'
  | 'getRangeAllFontNames'
  | 'getStyledTextSegments'
  | 'textAutoResize';
/** What a text style sets, and the link to it (styles.ts). */
type TextStyleKeys = 'textStyleId' | 'setTextStyleIdAsync' | 'textDecoration' | 'lineHeight' | 'letterSpacing';

/** The segment fields the fake keeps per character; fills are the layer's (simplified: no per-range fills). */
type SegmentField = keyof Omit<StyledTextSegment, 'characters' | 'start' | 'end'>;
const SEGMENT_FIELDS: SegmentField[] = ['fontName', 'fontSize', 'fills'];

interface Run {
  font: FontName;
  size: number;
}

export function fontKey(f: FontName): string {
  return `${f.family}\u0000${f.style}`;
}

export class FakeText extends FakeGeometryNode implements Pick<TextNode, TextKeys>, Pick<TextNode, TextStyleKeys> {
  readonly type = 'TEXT' as const;
  /** One style run per character; an empty text keeps one run for its style. */
  _runs: Run[] = [];
  _chars = '';
  _emptyStyle: Run = { font: { family: 'Inter', style: 'Regular' }, size: 12 };
  textAutoResize: 'NONE' | 'WIDTH_AND_HEIGHT' | 'HEIGHT' | 'TRUNCATE' = 'WIDTH_AND_HEIGHT';
  textAlignHorizontal: 'LEFT' | 'CENTER' | 'RIGHT' | 'JUSTIFIED' = 'LEFT';
  textAlignVertical: 'TOP' | 'CENTER' | 'BOTTOM' = 'TOP';
  _textStyleId = '';
  _textDecoration: TextDecoration = 'NONE';
  _lineHeight: LineHeight = { unit: 'AUTO' };
  _letterSpacing: LetterSpacing = { value: 0, unit: 'PERCENT' };

  get textStyleId(): string {
    this.alive();
    return this._textStyleId;
  }
  async setTextStyleIdAsync(styleId: string): Promise<void> {
    linkTextStyle(this, styleId);
  }
  /** simplified: these three are kept for the whole text, not per character. */
  get textDecoration(): TextDecoration {
    this.alive();
    return this._textDecoration;
  }
  set textDecoration(v: TextDecoration | Mixed) {
    this.alive();
    this.figma.checkWritable();
    this.requireLoaded(this.allFonts());
    if (typeof v !== 'string' || !['NONE', 'UNDERLINE', 'STRIKETHROUGH'].includes(v)) throw new Error(`Invalid textDecoration "${String(v)}"`);
    this._textDecoration = v as TextDecoration;
  }
  get lineHeight(): LineHeight {
    this.alive();
    return { ...this._lineHeight };
  }
  set lineHeight(v: LineHeight | Mixed) {
    this.alive();
    this.figma.checkWritable();
    this.requireLoaded(this.allFonts());
    if (typeof v !== 'object' || !v || !['AUTO', 'PIXELS', 'PERCENT'].includes(v.unit)) throw new Error('Expected "lineHeight" to be a LineHeight');
    this._lineHeight = v.unit === 'AUTO' ? { unit: 'AUTO' } : { value: v.value, unit: v.unit };
    this.autoSize();
  }
  get letterSpacing(): LetterSpacing {
    this.alive();
    return { ...this._letterSpacing };
  }
  set letterSpacing(v: LetterSpacing | Mixed) {
    this.alive();
    this.figma.checkWritable();
    this.requireLoaded(this.allFonts());
    if (typeof v !== 'object' || !v || !['PIXELS', 'PERCENT'].includes(v.unit)) throw new Error('Expected "letterSpacing" to be a LetterSpacing');
    this._letterSpacing = { value: v.value, unit: v.unit };
  }

  /** The fonts a change of the whole text touches. */
  private allFonts(): FontName[] {
    const seen = new Map<string, FontName>();
    for (const r of this._runs.length ? this._runs : [this._emptyStyle]) seen.set(fontKey(r.font), r.font);
    return [...seen.values()];
  }

  requireLoaded(fonts: FontName[]): void {
    for (const f of fonts) {
      if (!this.figma.isFontLoaded(f)) {
        throw new Error(
          `in set_characters: Cannot write to node with unloaded font "${f.family} ${f.style}". ` +
            'Please call figma.loadFontAsync({ family: "' + f.family + '", style: "' + f.style + '" }) and await the returned promise first.',
        );
      }
    }
  }

  get characters(): string {
    this.alive();
    return this._chars;
  }
  set characters(v: string) {
    this.alive();
    this.figma.checkWritable();
    this.requireLoaded(this.allFonts());
    const text = String(v);
    // New text takes the style of the first character (simplified: Figma keeps runs where it can).
    const style = this._runs[0] ?? this._emptyStyle;
    this._chars = text;
    this._runs = Array.from({ length: text.length }, () => ({ font: { ...style.font }, size: style.size }));
    if (!text.length) this._emptyStyle = { font: { ...style.font }, size: style.size };
    this.autoSize();
  }

  get fontName(): FontName | Mixed {
    this.alive();
    const fonts = this.allFonts();
    return fonts.length === 1 ? { ...fonts[0]! } : this.figma.mixed;
  }
  set fontName(f: FontName | Mixed) {
    this.alive();
    this.figma.checkWritable();
    if (typeof f === 'symbol' || !f || typeof f.family !== 'string' || typeof f.style !== 'string') {
      throw new Error('Expected "fontName" to be a FontName');
    }
    this.requireLoaded([f]);
    for (const r of this._runs) r.font = { family: f.family, style: f.style };
    this._emptyStyle.font = { family: f.family, style: f.style };
    this.autoSize();
  }

  get fontSize(): number | Mixed {
    this.alive();
    const sizes = new Set((this._runs.length ? this._runs : [this._emptyStyle]).map((r) => r.size));
    return sizes.size === 1 ? [...sizes][0]! : this.figma.mixed;
  }
  set fontSize(v: number | Mixed) {
    this.alive();
    this.figma.checkWritable();
    if (typeof v !== 'number' || !(v >= 1)) throw new Error('Expected "fontSize" to have value >= 1');
    this.requireLoaded(this.allFonts());
    for (const r of this._runs) r.size = v;
    this._emptyStyle.size = v;
    this.autoSize();
  }

  private range(start: number, end: number): Run[] {
    if (!Number.isInteger(start) || !Number.isInteger(end) || start < 0 || end > this._chars.length || start >= end) {
      throw new Error(`Expected a valid range [${start}, ${end}) within [0, ${this._chars.length}]`);
    }
    return this._runs.slice(start, end);
  }

  getRangeFontName(start: number, end: number): FontName | Mixed {
    this.alive();
    const fonts = new Map(this.range(start, end).map((r) => [fontKey(r.font), r.font]));
    return fonts.size === 1 ? { ...[...fonts.values()][0]! } : this.figma.mixed;
  }

  getRangeAllFontNames(start: number, end: number): FontName[] {
    this.alive();
    const fonts = new Map(this.range(start, end).map((r) => [fontKey(r.font), r.font]));
    return [...fonts.values()].map((f) => ({ ...f }));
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
    const style = (r: Run) => {
      const s: Record<string, unknown> = {};
      if (fields.includes('fontName')) s.fontName = { ...r.font };
      if (fields.includes('fontSize')) s.fontSize = r.size;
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

  setRangeFontName(start: number, end: number, f: FontName): void {
    this.alive();
    this.figma.checkWritable();
    const runs = this.range(start, end);
    this.requireLoaded([...runs.map((r) => r.font), f]);
    for (const r of runs) r.font = { family: f.family, style: f.style };
    this.autoSize();
  }

  setRangeFontSize(start: number, end: number, size: number): void {
    this.alive();
    this.figma.checkWritable();
    const runs = this.range(start, end);
    this.requireLoaded(runs.map((r) => r.font));
    for (const r of runs) r.size = size;
    this.autoSize();
  }

  /** simplified: 0.6 em per character on one line per newline, 1.2 em line height. */
  autoSize(): void {
    if (this.textAutoResize !== 'WIDTH_AND_HEIGHT' && this.textAutoResize !== 'HEIGHT') return;
    const size = typeof this.fontSize === 'number' ? this.fontSize : this._emptyStyle.size;
    const lines = this._chars.split('\n');
    if (this.textAutoResize === 'WIDTH_AND_HEIGHT') {
      this._width = Math.max(1, Math.max(...lines.map((l) => l.length)) * size * 0.6);
    }
    this._height = Math.max(1, lines.length * size * 1.2);
  }
}
