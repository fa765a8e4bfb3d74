// Removing a test step that other steps name. Jump targets, transfer ends and step placeholders
// refer to steps by name and a deletion does not adjust them, so before such a step goes the
// user is asked, with the referring steps named; a step nobody names goes at once.
import { i18n } from '../../i18n/i18n.svelte';
import type { TestCase, TestStep } from '../../model/records';
import { ui as defaultUi, type UiStore } from '../../stores/ui.svelte';
import { workspace as defaultWorkspace, type Workspace } from '../../stores/workspace.svelte';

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

// Deletes a step, after asking when other steps name it; true when it was deleted.
export async function removeStep(id: string, ws: Workspace = defaultWorkspace, ui: UiStore = defaultUi): Promise<boolean> {
  const ref = ws.index.get(id);
  if (!ref || ref.kind !== 'testStep' || !ref.step || !ref.testCase) return ws.deleteNode(id);
  const referrers = stepReferrers(ref.testCase, ref.step);
  if (referrers.length > 0) {
    const t = i18n.t;
    const answer = await ui.ask({
      title: t('step.delete.title', { name: ref.step.name }),
      message: t('step.delete.referenced', { steps: referrers.join(', ') }),
      buttons: [
        { value: 'remove', label: t('common.remove'), style: 'danger' },
        { value: 'cancel', label: t('common.cancel') },
      ],
      escape: 'cancel',
    });
    if (answer !== 'remove') return false;
  }
  return ws.deleteNode(id);
}
