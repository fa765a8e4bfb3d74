// Removing a test step that other steps name. A deletion does not adjust the steps that name
// it (`model/stepReferences.ts`), so before such a step goes the user is asked, with the referring
// steps named; a step nobody names goes at once.
import { i18n } from '../i18n/i18n.svelte';
import { stepReferrers } from '../model/stepReferences';
import { ui as defaultUi, type UiStore } from './ui.svelte';
import { workspace as defaultWorkspace, type Workspace } from './workspace.svelte';

// Deletes a step, after asking when other steps name it; true when it was deleted.
export async function removeStep(id: string, ws: Workspace = defaultWorkspace, ui: UiStore = defaultUi): Promise<boolean> {
  const ref = ws.index.get(id);
  if (!ref || ref.kind !== 'testStep' || !ref.step || !ref.testCase) return ws.nodes.delete(id);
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
  return ws.nodes.delete(id);
}
