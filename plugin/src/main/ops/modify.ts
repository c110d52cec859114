// Changing existing nodes: paints and effects (modify_paint), constraints,
// auto layout and child sizing (modify_layout), text content, typography and
// find-and-replace (modify_text).
import type { Register } from './index';
import { registerLayoutOps } from './modify_layout';
import { registerPaintOps } from './modify_paint';
import { registerTextOps } from './modify_text';

export function registerModifyOps(add: Register): void {
  registerPaintOps(add);
  registerLayoutOps(add);
  registerTextOps(add);
}
