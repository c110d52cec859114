import type { Register } from './index';

export function registerComponentOps(add: Register): void {
  void add;
}
