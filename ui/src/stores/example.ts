// The example project shipped inside the page: opened on the very first start and from the
// welcome page, with its mock services started so its requests and tests work offline.
import exampleText from '../../../examples/example.velmora.yaml?raw';
import { projectParse } from '../bridge/host';
import type { Project } from '../model/records';
import { readJson, writeJson, type KeyValueStorage } from './storage';

export const exampleShownKey = 'velmora.exampleShown';

export interface ExampleDeps {
  parse(text: string): Promise<Project>;
  open(project: Project): void;
  startMock(id: string): Promise<unknown>;
  error(error: unknown): void;
}

export async function openExample(deps: ExampleDeps, text: string = exampleText): Promise<void> {
  const project = await deps.parse(text);
  deps.open(project);
  // Each mock on its own: one port in use does not keep the others down.
  await Promise.all(project.mockServices.map((mock) => deps.startMock(mock.id).catch((error) => deps.error(error))));
}

// The very first start: nothing was ever opened and the example was not shown yet.
export function isFirstStart(storage: KeyValueStorage | undefined, openProjectsKey: string): boolean {
  const shown = readJson(storage, exampleShownKey, false, (value) => typeof value === 'boolean');
  let opened = false;
  try {
    opened = storage?.getItem(openProjectsKey) != null;
  } catch {
    opened = false;
  }
  return !shown && !opened;
}

export function markExampleShown(storage: KeyValueStorage | undefined): void {
  writeJson(storage, exampleShownKey, true);
}

export const parseExample = projectParse;
