// What design plans and flow maps need of the canvas: sections (a plan lives
// on one) and vectors drawn from path data (connector shafts, chevrons,
// decision diamonds).
//
// Enforced as in Figma:
// - vectorPaths takes only absolute M, L, Q, C and Z commands with their
//   numbers, separated by spaces; anything else throws, and the vector's box
//   becomes the bounds of the path;
// - windingRule is NONZERO, EVENODD or NONE (an open stroke-only path);
// - strokeCap and strokeJoin take only their enumerations.
import type { FakeFigma } from './figma';
import { checkEnum, FakeFrame, FakeGeometryNode } from './scene';

type SectionKeys = 'sectionContentsHidden' | 'resizeWithoutConstraints';

/** simplified: a section offers the frame's members; Figma's lacks auto layout and rotation. */
export class FakeSection extends FakeFrame implements Pick<SectionNode, SectionKeys> {
  override type = 'SECTION' as const;
  sectionContentsHidden = false;
}

const COMMAND_ARITY: Record<string, number> = { M: 2, L: 2, Q: 4, C: 6, Z: 0 };

/** The path's points (control points included — simplified: the real bounds follow the curve). */
export function parsePathData(data: string): Array<{ x: number; y: number }> {
  if (typeof data !== 'string' || data.trim() === '') throw new Error('Invalid path data: empty');
  const tokens = data.trim().split(/\s+/);
  const points: Array<{ x: number; y: number }> = [];
  let i = 0;
  if (tokens[0] !== 'M') throw new Error(`Invalid path data: must start with M, got "${tokens[0]}"`);
  while (i < tokens.length) {
    const cmd = tokens[i++]!;
    const arity = COMMAND_ARITY[cmd];
    if (arity === undefined) throw new Error(`Invalid path data: unsupported command "${cmd}"`);
    const nums = tokens.slice(i, i + arity).map(Number);
    if (nums.length < arity || nums.some((n) => !Number.isFinite(n))) throw new Error(`Invalid path data: "${cmd}" needs ${arity} numbers`);
    for (let k = 0; k < arity; k += 2) points.push({ x: nums[k]!, y: nums[k + 1]! });
    i += arity;
  }
  return points;
}

type VectorKeys = 'vectorPaths' | 'strokeCap' | 'strokeJoin' | 'cornerRadius';

export class FakePathVector extends FakeGeometryNode implements Pick<VectorNode, VectorKeys> {
  readonly type = 'VECTOR' as const;
  _paths: VectorPaths = [];
  _strokeCap: StrokeCap = 'NONE';
  _strokeJoin: StrokeJoin = 'MITER';
  _cornerRadius = 0;

  get vectorPaths(): VectorPaths {
    this.alive();
    return Array.from(this._paths, (p) => ({ windingRule: p.windingRule, data: p.data }));
  }
  set vectorPaths(v: VectorPaths) {
    this.set_(() => {
      if (!Array.isArray(v)) throw new Error('Expected "vectorPaths" to be an array');
      const all: Array<{ x: number; y: number }> = [];
      for (const p of v) {
        checkEnum('windingRule', p.windingRule, ['NONZERO', 'EVENODD', 'NONE'] as const);
        all.push(...parsePathData(p.data));
      }
      // Copies in this realm: the plugin's arrays come from its own.
      this._paths = Array.from(v, (p) => ({ windingRule: p.windingRule, data: p.data }));
      if (all.length > 0) {
        const xs = all.map((p) => p.x);
        const ys = all.map((p) => p.y);
        this._width = Math.max(...xs) - Math.min(...xs);
        this._height = Math.max(...ys) - Math.min(...ys);
      }
    });
  }
  get strokeCap(): StrokeCap {
    this.alive();
    return this._strokeCap;
  }
  set strokeCap(v: StrokeCap) {
    this.set_(() => (this._strokeCap = checkEnum('strokeCap', v, ['NONE', 'ROUND', 'SQUARE', 'ARROW_LINES', 'ARROW_EQUILATERAL', 'DIAMOND_FILLED', 'TRIANGLE_FILLED', 'CIRCLE_FILLED'] as const)));
  }
  get strokeJoin(): StrokeJoin {
    this.alive();
    return this._strokeJoin;
  }
  set strokeJoin(v: StrokeJoin) {
    this.set_(() => (this._strokeJoin = checkEnum('strokeJoin', v, ['MITER', 'BEVEL', 'ROUND'] as const)));
  }
  get cornerRadius(): number {
    this.alive();
    return this._cornerRadius;
  }
  set cornerRadius(v: number) {
    this.set_(() => {
      if (typeof v !== 'number' || !Number.isFinite(v) || v < 0) throw new Error('Expected "cornerRadius" to have value >= 0');
      this._cornerRadius = v;
    });
  }
}

export function workflowNodesApi(f: FakeFigma): Partial<PluginAPI> {
  return {
    createSection(): SectionNode {
      f.checkWritable();
      const s = f.place(new FakeSection(f, f.nextId(), 'Section'));
      s._fills = [{ type: 'SOLID', color: { r: 1, g: 1, b: 1 } }];
      return s as unknown as SectionNode;
    },
    createVector(): VectorNode {
      f.checkWritable();
      const v = f.place(new FakePathVector(f, f.nextId(), 'Vector'));
      v._width = 0;
      v._height = 0;
      return v as unknown as VectorNode;
    },
  };
}
