// The layered layout of a flow map: nodes in ranks from left to right by the
// longest path from a start (arrows that close a cycle are set aside), each
// rank a column ordered by where its predecessors sit, columns centred on the
// tallest one. Pure geometry: offsets from the flow's content origin.
import type { Point } from './plan_draw';

export interface LayoutBox {
  id: string;
  width: number;
  height: number;
}

export type Edge = [from: string, to: string];

/** Ranks by longest path over the arrows that do not close a cycle (found depth-first, in input order). */
export function rankNodes(ids: string[], edges: Edge[]): Map<string, number> {
  const out = new Map<string, string[]>(ids.map((id) => [id, []]));
  for (const [a, b] of edges) if (out.has(a) && out.has(b) && a !== b) out.get(a)!.push(b);
  const state = new Map<string, 1 | 2>();
  const forward: Edge[] = [];
  // Iterative depth-first search: deep flows must not exhaust the stack.
  for (const root of ids) {
    if (state.has(root)) continue;
    const stack: Array<{ id: string; next: number }> = [{ id: root, next: 0 }];
    state.set(root, 1);
    while (stack.length > 0) {
      const top = stack[stack.length - 1]!;
      const succ = out.get(top.id)!;
      if (top.next >= succ.length) {
        state.set(top.id, 2);
        stack.pop();
        continue;
      }
      const b = succ[top.next++]!;
      const s = state.get(b);
      if (s === 1) continue; // back edge: closes a cycle
      forward.push([top.id, b]);
      if (s === undefined) {
        state.set(b, 1);
        stack.push({ id: b, next: 0 });
      }
    }
  }
  const indeg = new Map<string, number>(ids.map((id) => [id, 0]));
  const next = new Map<string, string[]>(ids.map((id) => [id, []]));
  for (const [a, b] of forward) {
    next.get(a)!.push(b);
    indeg.set(b, indeg.get(b)! + 1);
  }
  const rank = new Map<string, number>(ids.map((id) => [id, 0]));
  const queue = ids.filter((id) => indeg.get(id) === 0);
  for (let i = 0; i < queue.length; i++) {
    const a = queue[i]!;
    for (const b of next.get(a)!) {
      rank.set(b, Math.max(rank.get(b)!, rank.get(a)! + 1));
      indeg.set(b, indeg.get(b)! - 1);
      if (indeg.get(b) === 0) queue.push(b);
    }
  }
  return rank;
}

/** Offsets of every box from the content origin, and the columns in placement order. */
export function layeredOffsets(boxes: LayoutBox[], edges: Edge[], gutter: number): { offsets: Map<string, Point>; order: string[] } {
  const ids = boxes.map((b) => b.id);
  const byId = new Map(boxes.map((b) => [b.id, b]));
  const rank = rankNodes(ids, edges);
  const columns: string[][] = [];
  for (const id of ids) (columns[rank.get(id)!] ??= []).push(id);
  // Within a column, by the mean position of the predecessors already placed.
  const position = new Map<string, number>();
  columns.forEach((col, r) => {
    if (r > 0) {
      const score = (id: string) => {
        const preds = edges.filter(([a, b]) => b === id && position.has(a)).map(([a]) => position.get(a)!);
        return preds.length ? preds.reduce((s, v) => s + v, 0) / preds.length : Number.MAX_SAFE_INTEGER;
      };
      const scores = new Map(col.map((id) => [id, score(id)]));
      col.sort((a, b) => scores.get(a)! - scores.get(b)! || ids.indexOf(a) - ids.indexOf(b));
    }
    col.forEach((id, i) => position.set(id, i));
  });
  const vgap = gutter / 2;
  const heights = columns.map((col) => col.reduce((s, id) => s + byId.get(id)!.height, 0) + vgap * Math.max(0, col.length - 1));
  const tallest = Math.max(0, ...heights);
  const offsets = new Map<string, Point>();
  let x = 0;
  columns.forEach((col, r) => {
    let y = (tallest - heights[r]!) / 2;
    const width = Math.max(0, ...col.map((id) => byId.get(id)!.width));
    for (const id of col) {
      const b = byId.get(id)!;
      offsets.set(id, { x: x + (width - b.width) / 2, y });
      y += b.height + vgap;
    }
    x += width + gutter;
  });
  return { offsets, order: columns.flat() };
}
