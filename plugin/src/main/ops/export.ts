import type { Register } from './index';

export function registerExportOps(add: Register): void {
  void add;
}
