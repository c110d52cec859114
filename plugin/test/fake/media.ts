// Images, SVG imports, vectors, groups and sections. Filled in with the creation operations.
import type { FakeFigma } from './figma';

export function mediaApi(f: FakeFigma): Partial<PluginAPI> {
  void f;
  return {};
}
