// The dispatch table: every request type the server sends, one family of
// operations per file. Each family registers its types with `add`.
import type { OpHandler, OpTable } from '../dispatch';
import { registerReadOps } from './read';
import { registerExportOps } from './export';
import { registerCreateOps } from './create';
import { registerModifyOps } from './modify';
import { registerStyleOps } from './style';
import { registerVariableOps } from './variable';
import { registerComponentOps } from './component';
import { registerPageOps } from './page';
import { registerBatchOps } from './batch';
import { registerArrangeOps } from './arrange';
import { registerWorkflowOps } from './workflow';
import { registerWireflowOps } from './wireflow';

export type Register = (type: string, handler: OpHandler) => void;

let shared: OpTable | undefined;

/** The one table of this plugin: what code.ts dispatches through and what batches run nested operations with. */
export function opTable(): OpTable {
  shared ??= buildOpTable();
  return shared;
}

export function buildOpTable(): OpTable {
  const table: OpTable = new Map();
  const add: Register = (type, handler) => {
    if (table.has(type)) throw new Error(`request type registered twice: ${type}`);
    table.set(type, handler);
  };
  registerReadOps(add);
  registerExportOps(add);
  registerCreateOps(add);
  registerModifyOps(add);
  registerStyleOps(add);
  registerVariableOps(add);
  registerComponentOps(add);
  registerPageOps(add);
  registerBatchOps(add);
  registerArrangeOps(add);
  registerWorkflowOps(add);
  registerWireflowOps(add);
  return table;
}
