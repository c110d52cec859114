import type { Register } from './index';

export function registerStyleOps(add: Register): void {
  void add;
}
