// Applying a test run's property writes to the open project, the way the engine applied them
// to its copy; pure functions over the records.
import type { PropertyWrite } from '../bridge/run';
import type { Project, Property, TestCase, TestStep, TestSuite } from './records';

function setProperty(list: Property[], name: string, value: string): void {
  const found = list.find((p) => p.name === name);
  if (found) found.value = value;
  else list.push({ name, value });
}

function suites(project: Project): TestSuite[] {
  return project.testSuites;
}

function cases(project: Project): TestCase[] {
  return suites(project).flatMap((s) => s.testCases);
}

function findStep(project: Project, id: string): TestStep | undefined {
  for (const testCase of cases(project)) {
    const step = testCase.steps.find((s) => s.id === id);
    if (step) return step;
  }
  return undefined;
}

function writeStep(step: TestStep, name: string, value: string): boolean {
  if (step.type === 'properties') {
    setProperty(step.properties, name, value);
    return true;
  }
  if (step.type !== 'request' && step.type !== 'restRequest') return false;
  if (name === 'Request') step.request.body = value;
  else if (name === 'Endpoint') step.request.endpoint = value;
  else if (step.type === 'restRequest') {
    const param = step.request.params.find((p) => p.name === name);
    if (!param) return false;
    param.value = value;
  } else return false;
  return true;
}

// Writes into `project` in place; false when the owner no longer exists (nothing changed).
export function applyPropertyWrite(project: Project, write: PropertyWrite): boolean {
  const { scope, ownerId, name, value } = write;
  if (scope === 'project') {
    if (project.id !== ownerId) return false;
    setProperty(project.properties, name, value);
    return true;
  }
  if (scope === 'environment') {
    const environment = project.environments?.find((e) => e.id === ownerId);
    if (!environment) return false;
    setProperty(environment.properties, name, value);
    return true;
  }
  if (scope === 'testSuite') {
    const suite = suites(project).find((s) => s.id === ownerId);
    if (!suite) return false;
    setProperty(suite.properties, name, value);
    return true;
  }
  if (scope === 'testCase') {
    const testCase = cases(project).find((c) => c.id === ownerId);
    if (!testCase) return false;
    setProperty(testCase.properties, name, value);
    return true;
  }
  const step = findStep(project, ownerId);
  return step ? writeStep(step, name, value) : false;
}
