// Engine command of the assertions panel: a step's assertions tried again on its last run's exchange.
import type { Project } from '../model/records';
import { invokeHost } from './host';

export type { AssertionResult, AssertionStatus } from './engineApi';

// The step's assertions again on the exchange of its case's last run, as the run evaluated them.
export const assertionsTry = (project: Project, stepId: string, environmentId: string | undefined, locale: 'de' | 'en') =>
  invokeHost('assertions_try', { project, stepId, ...(environmentId ? { environmentId } : {}), locale });
