// Every family's scenarios, in one table.
import type { Scenario } from '../scenario';
import { scenarios as arrange } from './arrange';
import { scenarios as basics } from './basics';
import { scenarios as batch } from './batch';
import { scenarios as components } from './components';
import { scenarios as create } from './create';
import { scenarios as exportsScenarios } from './exports';
import { scenarios as modify } from './modify';
import { scenarios as pages } from './pages';
import { scenarios as reads } from './reads';
import { scenarios as styles } from './styles';
import { scenarios as variables } from './variables';
import { scenarios as wireflow } from './wireflow';
import { scenarios as workflow } from './workflow';

export const allScenarios: Scenario[] = [
  ...basics,
  ...reads,
  ...exportsScenarios,
  ...pages,
  ...styles,
  ...variables,
  ...components,
  ...create,
  ...modify,
  ...batch,
  ...arrange,
  ...workflow,
  ...wireflow,
];
