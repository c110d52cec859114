import type { Register } from './index';

export function registerModifyOps(add: Register): void {
  void add;
}
