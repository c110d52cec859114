import type { Register } from './index';

export function registerPageOps(add: Register): void {
  void add;
}
