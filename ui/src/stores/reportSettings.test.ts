import { describe, expect, it } from 'vitest';
import { memoryStorage } from './memoryStorage.test-util';
import { reportBodyKbKey, ReportSettingsStore } from './reportSettings.svelte';

describe('the body limit of exported reports', () => {
  it('is 64 KB until set, takes 0 for whole bodies, refuses the rest and reads back what it stored', () => {
    const storage = memoryStorage();
    const settings = new ReportSettingsStore(storage);
    expect(settings.maxBodyBytes).toBe(65536);
    for (const refused of [-1, 1.5, Number.NaN, 102401]) settings.setBodyKb(refused);
    expect(settings.bodyKb).toBe(64);
    settings.setBodyKb(0);
    expect(new ReportSettingsStore(storage).maxBodyBytes).toBe(0);
    settings.setBodyKb(8);
    expect(new ReportSettingsStore(storage).maxBodyBytes).toBe(8192);
    storage.setItem(reportBodyKbKey, '"big"');
    expect(new ReportSettingsStore(storage).bodyKb).toBe(64);
  });
});
