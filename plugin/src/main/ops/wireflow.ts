import type { Register } from './index';

export function registerWireflowOps(add: Register): void {
  void add;
}
