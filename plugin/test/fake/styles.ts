// Local styles (paint, text, effect, grid). Filled in with the style operations.
import type { FakeFigma } from './figma';

export function stylesApi(f: FakeFigma): Partial<PluginAPI> {
  void f;
  return {};
}
