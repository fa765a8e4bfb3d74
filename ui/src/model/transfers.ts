// Property transfers and script steps as the editors see them: descriptions, choices and the
// values of new transfers; pure functions over the records.
import type { TestCase, TestStep, TransferEnd } from './records';

export const scopeNames = ['#Project#', '#TestSuite#', '#TestCase#'] as const;

const isJsonPath = (path: string) => path.trim().startsWith('$');

// "#TestCase#sid", "Login › Response", with " (XPath)" or " (JSONPath)" when a path is set.
export function endDescription(end: TransferEnd): string {
  const base = end.step.startsWith('#') ? end.step + end.property : `${end.step} › ${end.property}`;
  if (end.path.trim() === '') return base;
  return `${base} (${isJsonPath(end.path) ? 'JSONPath' : 'XPath'})`;
}

const isRequest = (step: TestStep) => step.type === 'request' || step.type === 'restRequest';

// The step names a side can choose: the other request, REST request and properties steps.
export function stepChoices(testCase: TestCase, ownStepId: string): string[] {
  return testCase.steps.filter((s) => s.id !== ownStepId && (isRequest(s) || s.type === 'properties')).map((s) => s.name);
}

const requestProperties = ['Response', 'Request', 'RawRequest', 'Endpoint', 'Duration'];

// The property names offered for a step name.
export function propertySuggestions(testCase: TestCase, stepName: string): string[] {
  if (stepName === '#TestCase#') return testCase.properties.map((p) => p.name);
  const step = testCase.steps.find((s) => s.name === stepName);
  if (!step) return [];
  if (step.type === 'request') return requestProperties;
  if (step.type === 'restRequest') return [...requestProperties, ...step.request.params.map((p) => p.name)];
  if (step.type === 'properties') return step.properties.map((p) => p.name);
  return [];
}

// A Groovy script taken over as commented-out JavaScript under `header`.
export function scriptFromGroovy(script: string, header: string): string {
  const lines = script.split('\n').map((line) => `// ${line}`);
  return `${header}\n${lines.join('\n')}\n`;
}
