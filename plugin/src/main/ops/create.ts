import type { Register } from './index';

export function registerCreateOps(add: Register): void {
  void add;
}
