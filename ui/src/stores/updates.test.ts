import { describe, expect, it, vi } from 'vitest';
import { i18n } from '../i18n/i18n.svelte';
import { UiStore } from './ui.svelte';
import { UpdatesStore, updateKeys, type LastCheck, type OfferedUpdate, type Updater, type UpdaterEvent } from './updates.svelte';
import { memoryStorage } from './memoryStorage.test-util';

i18n.setLanguage('en');

const offer: OfferedUpdate = { version: '2.0.0', date: '2026-12-01', body: 'Faster\nMore', currentVersion: '1.1.0' };

function setup(updater: Partial<Updater> = {}, { unsaved = false, storage = memoryStorage(), supported = true } = {}) {
  const fake: Updater = {
    status: async () => ({ supported: true, address: 'https://updates.invalid/manifest' }),
    check: async () => offer,
    install: async () => {},
    restart: vi.fn(async () => {}),
    version: async () => '1.1.0',
    ...updater,
  };
  const ui = new UiStore();
  const store = new UpdatesStore({
    updater: fake,
    ui,
    storage,
    supported,
    hasUnsavedChanges: () => unsaved,
    now: () => new Date('2026-12-14T10:00:00Z'),
  });
  return { store, ui, fake, storage };
}

const toasts = (ui: UiStore) => ui.toasts.map((toast) => `${toast.kind}: ${toast.text}`);

type CheckCase = [string, () => Promise<OfferedUpdate | null>, boolean, LastCheck, string[]];

describe('update checks', () => {
  const cases: CheckCase[] = [
    ['an offer', async () => offer, true, { at: '2026-12-14T10:00:00.000Z', result: 'update', version: '2.0.0' }, []],
    ['nothing, asked', async () => null, true, { at: '2026-12-14T10:00:00.000Z', result: 'current' }, ['info: Velmora is up to date']],
    ['nothing, at start', async () => null, false, { at: '2026-12-14T10:00:00.000Z', result: 'current' }, []],
    [
      'a failure, asked',
      async () => Promise.reject(new Error('connection refused')),
      true,
      { at: '2026-12-14T10:00:00.000Z', result: 'error', error: 'connection refused' },
      ['error: Update check failed: connection refused'],
    ],
  ];
  it.each(cases)('%s: stores the last check and tells what it should', async (_, check, manual, last, shown) => {
    const { store, ui, storage } = setup({ check });
    store.dismissed = true;
    await store.checkNow(manual);
    expect(store.lastCheck).toEqual(last);
    expect(JSON.parse(storage.getItem(updateKeys.lastCheck)!)).toEqual(last);
    expect(toasts(ui)).toEqual(shown);
    expect(store.checking).toBe(false);
    expect(store.dismissed).toBe(last.result === 'error');
  });

  it.each(['Command not found: updater_check', 'updater not allowed: no key', 'The PLUGIN is missing'])(
    'a failure saying %j makes updates unsupported for the run',
    async (text) => {
      const check = vi.fn(async () => Promise.reject(new Error(text)));
      const { store, ui } = setup({ check });
      await store.checkNow(true);
      expect(store.supported).toBe(false);
      expect(store.lastCheck).toBeNull();
      expect(toasts(ui)).toEqual(["error: Updates aren't set up in this version"]);
      await store.checkNow(true);
      expect(check).toHaveBeenCalledTimes(1);
    },
  );

  it('runs one check at a time and none when unsupported', async () => {
    let finish: (value: OfferedUpdate | null) => void = () => {};
    const check = vi.fn(() => new Promise<OfferedUpdate | null>((resolve) => (finish = resolve)));
    const { store } = setup({ check });
    const first = store.checkNow(true);
    await store.checkNow(true);
    expect(check).toHaveBeenCalledTimes(1);
    finish(null);
    await first;
    const off = setup({ check }, { supported: false });
    await off.store.checkNow(true);
    expect(check).toHaveBeenCalledTimes(1);
  });
});

describe('installation', () => {
  it('reports progress from the events and restarts', async () => {
    const seen: (number | null)[] = [];
    const install = async (onEvent: (event: UpdaterEvent) => void) => {
      onEvent({ event: 'Started', contentLength: 200 });
      onEvent({ event: 'Progress', chunkLength: 50 });
      seen.push(store.progress);
      onEvent({ event: 'Progress', chunkLength: 150 });
      seen.push(store.progress);
    };
    const { store, fake } = setup({ install });
    await store.checkNow(false);
    await store.install();
    expect(seen).toEqual([0.25, 1]);
    expect(fake.restart).toHaveBeenCalled();
  });

  it('shows no fraction without a total and resets on failure', async () => {
    const seen: (number | null)[] = [];
    const install = async (onEvent: (event: UpdaterEvent) => void) => {
      seen.push(store.progress);
      onEvent({ event: 'Started' });
      seen.push(store.progress);
      onEvent({ event: 'Progress', chunkLength: 50 });
      seen.push(store.progress);
      throw new Error("the download's hash differs from the manifest");
    };
    const { store, ui, fake } = setup({ install });
    await store.checkNow(false);
    await store.install();
    expect(seen).toEqual([0, null, null]);
    expect(store.progress).toBeNull();
    expect(fake.restart).not.toHaveBeenCalled();
    expect(toasts(ui)).toEqual(["error: Update failed: the download's hash differs from the manifest"]);
  });

  it('a failing restart after the installation keeps the installed state and says the restart failed', async () => {
    const { store, ui } = setup({ restart: vi.fn(async () => Promise.reject(new Error('exec failed'))) });
    await store.checkNow(false);
    await store.install();
    expect([store.installed, store.installing, store.progress, store.canInstall]).toEqual([true, false, null, false]);
    expect(toasts(ui)).toEqual(['error: The update is installed, but the restart failed: exec failed. Restart Velmora to use it.']);
  });

  it('starts one installation at a time, also while the total size is unknown', async () => {
    let finish = () => {};
    const install = vi.fn(
      (onEvent: (event: UpdaterEvent) => void) =>
        new Promise<void>((resolve) => {
          onEvent({ event: 'Started' });
          onEvent({ event: 'Progress', chunkLength: 10 });
          finish = resolve;
        }),
    );
    const { store, fake } = setup({ install });
    await store.checkNow(false);
    const first = store.install();
    expect(store.installing).toBe(true);
    expect(store.progress).toBeNull();
    expect(store.canInstall).toBe(false);
    await store.install();
    expect(install).toHaveBeenCalledTimes(1);
    finish();
    await first;
    expect(fake.restart).toHaveBeenCalledTimes(1);
  });

  it('can install again after a failed installation', async () => {
    const install = vi.fn(async () => Promise.reject(new Error('the download failed')));
    const { store } = setup({ install });
    await store.checkNow(false);
    await store.install();
    expect(store.installing).toBe(false);
    expect(store.canInstall).toBe(true);
    await store.install();
    expect(install).toHaveBeenCalledTimes(2);
  });

  it('installs nothing while a project has unsaved changes or nothing is offered', async () => {
    const install = vi.fn(async () => {});
    const unsaved = setup({ install }, { unsaved: true });
    await unsaved.store.checkNow(false);
    await unsaved.store.install();
    const none = setup({ install, check: async () => null });
    await none.store.checkNow(false);
    await none.store.install();
    expect(install).not.toHaveBeenCalled();
  });
});

describe('start-up', () => {
  it.each([
    ['yes', true, 1],
    ['no', false, 0],
  ])('asks once when never decided; answering %s stores %s', async (answer, stored, checks) => {
    const check = vi.fn(async () => null);
    const { store, ui, storage } = setup({ check });
    const started = store.startup();
    await vi.waitFor(() => expect(ui.question?.title).toBe('Check for updates automatically?'));
    expect(ui.question?.message).toContain('(Ctrl+,)');
    ui.answer(answer);
    await started;
    expect(storage.getItem(updateKeys.auto)).toBe(String(stored));
    expect(check).toHaveBeenCalledTimes(checks);
    expect(store.currentVersion).toBe('1.1.0');
  });

  it('checks without asking when decided, and neither asks nor checks in a build that cannot update', async () => {
    const storage = memoryStorage();
    storage.setItem(updateKeys.auto, 'true');
    const check = vi.fn(async () => null);
    const decided = setup({ check }, { storage });
    await decided.store.startup();
    expect(decided.ui.question).toBeNull();
    expect(check).toHaveBeenCalledTimes(1);

    const unconfigured = setup({ check, status: async () => ({ supported: false, address: '' }), version: async () => Promise.reject(new Error('x')) });
    await unconfigured.store.startup();
    expect(unconfigured.ui.question).toBeNull();
    expect(unconfigured.store.supported).toBe(false);
    expect(unconfigured.store.currentVersion).toBe('');
    expect(check).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['garbage', '{nope'],
    ['a wrong type', '"sometimes"'],
  ])('reads %s in storage as not decided', (_, raw) => {
    const storage = memoryStorage();
    storage.setItem(updateKeys.auto, raw);
    storage.setItem(updateKeys.lastCheck, raw);
    const { store } = setup({}, { storage });
    expect(store.autoCheck).toBeNull();
    expect(store.lastCheck).toBeNull();
  });
});
