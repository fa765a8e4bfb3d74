import { describe, expect, it } from 'vitest';
import type { LoadStats, LoadStatsEvent } from '../bridge/load';
import type { RunHost } from '../bridge/run';
import { i18n } from '../i18n/i18n.svelte';
import { sampleProject } from '../model/fixtures.test-util';
import { TestsStore } from './tests.svelte';
import { UiStore } from './ui.svelte';
import { Workspace } from './workspace.svelte';

i18n.setLanguage('en');

const stats = (status: LoadStats['status'], runs: number): LoadStats => ({
  status,
  elapsedMs: 1000,
  runs,
  failedRuns: 0,
  activeUsers: status === 'running' ? 5 : 0,
  tps: runs,
  avgRunMs: 3,
  steps: [],
  timeline: [{ second: 0, runs, errors: 0, avgMs: 3, p90Ms: 3 }],
  errorMessages: [],
  otherErrors: 0,
});

// A fake engine: a load test waits until the test finishes it; `load-stats` is fired by the test.
async function setup() {
  const loads: { id: string; finish(stats: LoadStats | null): void; fail(error: Error): void }[] = [];
  let cancels = 0;
  let publish: (event: LoadStatsEvent) => void = () => {};
  const ws = new Workspace({ readProject: async () => sampleProject(), storage: undefined });
  await ws.files.open('/shop.velmora.yaml');
  const ui = new UiStore();
  const host: Partial<RunHost> = {
    start: async () => null,
    cancel: async () => void cancels++,
    onProgress: () => () => {},
    onProperty: () => () => {},
    startLoad: (_project, id) => new Promise((resolve, reject) => loads.push({ id, finish: resolve, fail: reject })),
    onLoadStats: (handler) => ((publish = handler), () => {}),
  };
  return { ws, ui, store: new TestsStore(ws, host, ui), loads, cancels: () => cancels, publish: (e: LoadStatsEvent) => publish(e) };
}

describe('load tests from the page', () => {
  it('runs exclusively, follows the published statistics and keeps the final ones', async () => {
    const { store, loads, publish } = await setup();
    store.loadStats.set('lt1', stats('done', 99));
    const done = store.runNode('lt1');
    expect(loads.map((l) => l.id)).toEqual(['lt1']);
    expect(store.loadStats.has('lt1')).toBe(false);
    expect(store.loadTestRunning('lt1')).toBe(true);
    void store.runCase('tc1');
    void store.runLoad('lt1');
    expect(loads).toHaveLength(1);
    publish({ loadTestId: 'lt1', stats: stats('running', 4) });
    publish({ loadTestId: 'other', stats: stats('running', 7) });
    expect(store.loadStats.get('lt1')?.runs).toBe(4);
    expect(store.loadStats.has('other')).toBe(false);
    loads[0]!.finish(stats('done', 10));
    await done;
    expect(store.loadStats.get('lt1')?.status).toBe('done');
    expect(store.running).toBe(false);
  });

  it('cancels from the same control, refuses setting changes while running and shows failures', async () => {
    const { store, ws, ui, loads, cancels } = await setup();
    const loadTest = ws.index.get('lt1')!.loadTest!;
    store.setLoadTest('lt1', { threads: 20, limitType: 'count' });
    expect([loadTest.threads, loadTest.limitType]).toEqual([20, 'count']);
    const done = store.runNode('lt1');
    store.setLoadTest('lt1', { threads: 3 });
    expect(loadTest.threads).toBe(20);
    await store.runNode('lt1');
    expect(cancels()).toBe(1);
    loads[0]!.fail(new Error('No load test'));
    await done;
    expect(ui.toasts.at(-1)?.text).toBe('No load test');
    expect(store.running).toBe(false);
    await store.runLoad('tc1');
    expect(loads).toHaveLength(1);
  });

  it('exports for Artillery where the dialog says, keeps what was left out and shows failures', async () => {
    const { ws, ui } = await setup();
    const calls: { path: string; id: string; env?: string; maxUsers?: number }[] = [];
    let answer: string | null = null;
    let fail = false;
    const store = new TestsStore(
      ws,
      {
        onProgress: () => () => {},
        onProperty: () => () => {},
        onLoadStats: () => () => {},
        saveDialog: async (defaultPath) => (expect(defaultPath).toBe('artillery.yml'), answer),
        exportLoad: async (_project, id, path, env, maxUsers) => {
          calls.push({ path, id, env, maxUsers });
          if (fail) throw new Error('Datei nicht schreibbar');
          return { files: [path], notCarried: ['Step “Log”: scripts don’t run in Artillery.'], secrets: [] };
        },
      },
      ui,
      { maxUsers: 2000 },
    );
    await store.exportArtillery('lt1');
    expect(calls).toEqual([]);
    answer = '/tmp/shop.yml';
    await store.exportArtillery('lt1');
    expect(calls.map((c) => [c.id, c.path, c.maxUsers])).toEqual([['lt1', '/tmp/shop.yml', 2000]]);
    expect(store.loadExports.get('lt1')?.notCarried).toHaveLength(1);
    expect(ui.toasts.at(-1)?.text).toBe('Saved /tmp/shop.yml');
    fail = true;
    await store.exportArtillery('lt1');
    expect(ui.toasts.at(-1)?.text).toBe('Datei nicht schreibbar');
    await store.exportArtillery('tc1');
    expect(calls).toHaveLength(2);
  });

  it('writes the report of the last statistics, not while the load test runs, with .html added', async () => {
    const { ws, ui } = await setup();
    const written: { id: string; path: string; runs: number }[] = [];
    let answer: string | null = '/tmp/peak';
    const store = new TestsStore(
      ws,
      {
        onProgress: () => () => {},
        onProperty: () => () => {},
        onLoadStats: () => () => {},
        saveDialog: async () => answer,
        loadReport: async (_project, id, loadStats, path) => (written.push({ id, path, runs: loadStats.runs }), path),
      },
      ui,
    );
    await store.exportLoadReport('lt1');
    expect(written).toEqual([]);
    store.loadStats.set('lt1', stats('done', 12));
    await store.exportLoadReport('lt1');
    expect(written).toEqual([{ id: 'lt1', path: '/tmp/peak.html', runs: 12 }]);
    expect(ui.toasts.at(-1)?.text).toBe('Report saved: /tmp/peak.html');
    answer = null;
    await store.exportLoadReport('lt1');
    expect(written).toHaveLength(1);
  });
});
