// The example project shipped inside the page: opened on the very first start and from the
// welcome page, with its mock services started so its requests and tests work offline.
import exampleText from '../../../examples/example.velmora.yaml?raw';
import { projectParse } from '../bridge/host';
import type { MockService, Project, Property } from '../model/records';
import { readJson, writeJson, type KeyValueStorage } from './storage';

export const exampleShownKey = 'velmora.exampleShown';

export interface ExampleDeps {
  parse(text: string): Promise<Project>;
  // Opens the project and returns it as the workspace holds it.
  open(project: Project): Project;
  // The port the mock listens on; rejects when it cannot listen.
  startMock(id: string): Promise<number>;
  // The opened project was changed in place (its mocks moved) without an edit of the user's.
  moved(project: Project): void;
  error(error: unknown): void;
}

export async function openExample(deps: ExampleDeps, text: string = exampleText): Promise<void> {
  const project = deps.open(await deps.parse(text));
  // Each mock on its own: one port in use does not keep the others down.
  await Promise.all(project.mockServices.map((mock) => startOrMove(deps, project, mock)));
}

// A taken port (another window runs the example, say) moves the mock to a free port the system
// picks, and the example's addresses that pointed at the old port follow it.
async function startOrMove(deps: ExampleDeps, project: Project, mock: MockService): Promise<void> {
  try {
    await deps.startMock(mock.id);
    return;
  } catch (error) {
    const own = mock.port;
    mock.port = 0;
    try {
      const port = await deps.startMock(mock.id);
      mock.port = own;
      movePorts(project, new Map([[own, port]]));
      deps.moved(project);
    } catch {
      mock.port = own;
      deps.error(error);
    }
  }
}

const localAddress = /^(https?:\/\/(?:127\.0\.0\.1|localhost|\[::1\]):)(\d{1,5})([/?#].*)?$/is;

// `url` with its port replaced when it is http(s) on 127.0.0.1, localhost or [::1] at a moved
// port; any other text unchanged.
export function movedUrl(url: string, moves: ReadonlyMap<number, number>): string {
  const match = localAddress.exec(url);
  const moved = match ? moves.get(Number(match[2])) : undefined;
  return match && moved !== undefined ? `${match[1]}${moved}${match[3] ?? ''}` : url;
}

// Every endpoint of the interfaces, requests, REST services and test steps, and every project or
// environment property that is such an address, moved; each mock at a moved port gets the new one.
export function movePorts(project: Project, moves: ReadonlyMap<number, number>): void {
  const move = (url: string) => movedUrl(url, moves);
  const moveValues = (properties: Property[]) => properties.forEach((p) => (p.value = move(p.value)));
  moveValues(project.properties);
  project.environments?.forEach((environment) => moveValues(environment.properties));
  for (const iface of project.interfaces) {
    iface.endpoints = iface.endpoints.map(move);
    for (const operation of iface.operations) operation.requests.forEach((r) => (r.endpoint = move(r.endpoint)));
  }
  for (const service of project.restServices) {
    service.endpoints = service.endpoints.map(move);
    for (const resource of service.resources)
      for (const method of resource.methods) method.requests.forEach((r) => (r.endpoint = move(r.endpoint)));
  }
  for (const suite of project.testSuites)
    for (const testCase of suite.testCases)
      for (const step of testCase.steps)
        if (step.type === 'request' || step.type === 'restRequest') step.request.endpoint = move(step.request.endpoint);
  for (const mock of project.mockServices) mock.port = moves.get(mock.port) ?? mock.port;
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
