// Components, component sets and instances. Filled in with the component operations.
import type { FakeFigma } from './figma';

export function componentsApi(f: FakeFigma): Partial<PluginAPI> {
  void f;
  return {};
}
