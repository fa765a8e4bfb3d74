import { describe, expect, it } from 'vitest';
import { i18n } from '../../i18n/i18n.svelte';
import { storageKeys } from '../workspace.svelte';
import { opened } from './workspace.test-util';

i18n.setLanguage('en');

describe('active environments', () => {
  it('the active environment is remembered and cleared when the environment goes', async () => {
    const { ws, storage } = await opened();
    ws.projects[0]!.project.environments = [{ id: 'e1', name: 'Test', properties: [] }];
    ws.environments.setActive('p1', 'e1');
    expect(ws.environments.active(ws.projects[0]!.project)).toBe('e1');
    ws.environments.delete('p1', 'e1');
    expect(ws.projects[0]!.project.environments).toBeUndefined();
    expect(JSON.parse(storage.data.get(storageKeys.activeEnvironment)!)).toEqual({});
  });
});
