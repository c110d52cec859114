import type { Scenario } from '../scenario';

export const scenarios: Scenario[] = [];
