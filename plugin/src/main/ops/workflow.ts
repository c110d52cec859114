import type { Register } from './index';

export function registerWorkflowOps(add: Register): void {
  void add;
}
