import type { Register } from './index';

export function registerReadOps(add: Register): void {
  void add;
}
