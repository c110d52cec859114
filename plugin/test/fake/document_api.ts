// Document-wide calls: version history, viewport, annotations and the like. Filled in as operations need them.
import type { FakeFigma } from './figma';

export function documentApi(f: FakeFigma): Partial<PluginAPI> {
  void f;
  return {};
}
