// Which steps of a case name a step: jump targets, transfer ends and step placeholders refer to
// steps by name, and deleting a step does not adjust them.
import type { TestCase, TestStep } from './records';

function requestTexts(step: TestStep): string[] {
  if (step.type !== 'request' && step.type !== 'restRequest') return [];
  const request = step.request;
  const params = step.type === 'restRequest' ? step.request.params.map((p) => p.value) : [];
  return [request.endpoint, request.body, ...request.headers.map((h) => h.value), ...params];
}

function namesStep(other: TestStep, name: string): boolean {
  if (other.type === 'transfer') return other.transfers.some((t) => t.source.step === name || t.target.step === name);
  if (other.type === 'goto') return other.conditions.some((c) => c.targetStep === name);
  const placeholder = '${' + name + '#';
  return requestTexts(other).some((text) => text.includes(placeholder));
}

// The names of the other steps of the case that name this one, in case order.
export function stepReferrers(testCase: TestCase, step: TestStep): string[] {
  return testCase.steps.filter((other) => other !== step && namesStep(other, step.name)).map((other) => other.name);
}
