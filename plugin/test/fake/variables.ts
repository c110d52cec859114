// Variables and collections (figma.variables). Filled in with the variable operations.
import type { FakeFigma } from './figma';

export function variablesApi(f: FakeFigma): Partial<PluginAPI> {
  void f;
  return {};
}
