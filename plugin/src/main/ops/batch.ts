import type { Register } from './index';

export function registerBatchOps(add: Register): void {
  void add;
}
