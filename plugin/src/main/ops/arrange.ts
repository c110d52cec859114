import type { Register } from './index';

export function registerArrangeOps(add: Register): void {
  void add;
}
