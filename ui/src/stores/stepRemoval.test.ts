import { describe, expect, it } from 'vitest';
import { sampleProject } from '../model/fixtures.test-util';
import type { Project } from '../model/records';
import { UiStore } from './ui.svelte';
import { Workspace } from './workspace.svelte';
import { removeStep } from './stepRemoval';

async function setup() {
  const ui = new UiStore();
  const ws = new Workspace({ readProject: async () => sampleProject(), storage: undefined }, ui);
  await ws.files.open('/shop.velmora.yaml');
  const project = ws.projects[0]!.project as Project;
  const testCase = project.testSuites[0]!.testCases[0]!;
  return { ui, ws, testCase };
}

const names = (steps: { name: string }[]) => steps.map((s) => s.name);

describe('removing a step', () => {
  it('asks first when others name it; cancel keeps it, remove deletes it', async () => {
    const { ui, ws, testCase } = await setup();
    const first = removeStep('st1', ws, ui);
    await Promise.resolve();
    await Promise.resolve();
    expect(ui.question?.title).toBe('Remove step “Login”?');
    expect(ui.question?.message).toContain('Move, Order, Jump');
    ui.answer(ui.escapeValue()!);
    expect(await first).toBe(false);
    expect(names(testCase.steps)).toEqual(['Login', 'Move', 'Order', 'Jump']);

    const second = removeStep('st1', ws, ui);
    await Promise.resolve();
    await Promise.resolve();
    ui.answer('remove');
    expect(await second).toBe(true);
    expect(names(testCase.steps)).toEqual(['Move', 'Order', 'Jump']);
  });

  it('deletes a step nobody names without a question', async () => {
    const { ui, ws, testCase } = await setup();
    expect(await removeStep('st4', ws, ui)).toBe(true);
    expect(ui.question).toBeNull();
    expect(names(testCase.steps)).toEqual(['Login', 'Move', 'Order']);
  });
});
