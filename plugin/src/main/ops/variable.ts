import type { Register } from './index';

export function registerVariableOps(add: Register): void {
  void add;
}
