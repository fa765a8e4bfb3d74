// A workspace over a fake file system of projects by path, with scripted dialogs.
import { expect, vi } from 'vitest';
import type { Project } from '../../model/records';
import { memoryStorage } from '../memoryStorage.test-util';
import { UiStore } from '../ui.svelte';
import { sampleProject } from '../../model/fixtures.test-util';
import { storageKeys, Workspace, type WorkspaceHost } from '../workspace.svelte';

export function setup(options: { files?: Record<string, Project>; storage?: Record<string, string>; ide?: WorkspaceHost['ide'] } = {}) {
  const files = new Map(Object.entries(options.files ?? {}));
  const written: { path: string; project: Project }[] = [];
  const dialogs = { open: vi.fn(async (): Promise<string | null> => null), save: vi.fn(async (_d: string | null): Promise<string | null> => null) };
  const storage = memoryStorage(options.storage);
  let failWrite: string | null = null;
  const host: Partial<WorkspaceHost> = {
    readProject: async (path) => {
      const project = files.get(path);
      if (!project) throw new Error(`Datei nicht gefunden: ${path}`);
      return structuredClone(project);
    },
    writeProject: async (path, project) => {
      if (failWrite) throw new Error(failWrite);
      written.push({ path, project });
      files.set(path, structuredClone(project));
      return null;
    },
    openDialog: () => dialogs.open(),
    saveDialog: (defaultPath) => dialogs.save(defaultPath),
    storage,
    ide: options.ide,
  };
  const ui = new UiStore();
  const ws = new Workspace(host, ui);
  return { ws, ui, files, written, dialogs, storage, failWrites: (text: string | null) => (failWrite = text) };
}

// Waits for the next question and answers it.
export async function answerNext(ui: UiStore, value: string): Promise<void> {
  for (let i = 0; i < 50 && !ui.question; i++) await Promise.resolve();
  expect(ui.question).not.toBeNull();
  ui.answer(value);
}

export const openPaths = (storage: { data: Map<string, string> }) => JSON.parse(storage.data.get(storageKeys.openProjects) ?? '[]');

// An open copy of the sample project.
export async function opened() {
  const s = setup({ files: { '/a': sampleProject() } });
  await s.ws.files.open('/a');
  return s;
}

// In an IDE: the calls the workspace makes, and a stored tree state.
export function ideSetup(state: string | null = null) {
  const calls: [string, Record<string, unknown>][] = [];
  const ide = {
    view: 'full',
    call: async (command: string, args: Record<string, unknown>) => {
      calls.push([command, args]);
      return command === 'tree_state_get' ? state : null;
    },
  };
  return { ...setup({ files: { '/a': sampleProject() }, ide }), calls };
}
