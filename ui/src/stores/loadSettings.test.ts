import { describe, expect, it } from 'vitest';
import { LoadSettingsStore, maxLoadUsersKey } from './loadSettings.svelte';
import { memoryStorage } from './memoryStorage.test-util';

describe('the load test user limit', () => {
  it('is 500 until set, keeps whole numbers in range and reads back what it stored', () => {
    const storage = memoryStorage();
    const settings = new LoadSettingsStore(storage);
    expect(settings.maxUsers).toBe(500);
    for (const refused of [0, -5, 2.5, Number.NaN, 100001]) settings.setMaxUsers(refused);
    expect(settings.maxUsers).toBe(500);
    settings.setMaxUsers(2000);
    expect(new LoadSettingsStore(storage).maxUsers).toBe(2000);
    storage.setItem(maxLoadUsersKey, '"lots"');
    expect(new LoadSettingsStore(storage).maxUsers).toBe(500);
  });
});
