import { describe, expect, it } from 'vitest';
import { i18n } from '../../i18n/i18n.svelte';
import { opened } from './workspace.test-util';

i18n.setLanguage('en');

describe('step operations', () => {
  it('moving steps works only within the same case', async () => {
    const { ws } = await opened();
    expect(ws.steps.move('st3', 'st1', false)).toBe(true);
    expect(ws.projects[0]!.project.testSuites[0]!.testCases[0]!.steps.map((s) => s.id)).toEqual(['st3', 'st1', 'st2', 'st4']);
    expect(ws.steps.move('st3', 'lt1', false)).toBe(false);
  });
});
