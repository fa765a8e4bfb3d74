import { describe, expect, it, vi } from 'vitest';
import text from '../../../examples/example.velmora.yaml?raw';
import type { Project } from '../model/records';
import { exampleShownKey, isFirstStart, markExampleShown, movedUrl, movePorts, openExample } from './example';
import { memoryStorage } from './memoryStorage.test-util';

// The example's shape where its addresses and mock ports are: a SOAP interface on 18471, a REST
// service on 18472, a case calling both, a mock for each.
function exampleShape(): Project {
  const greeting = 'http://127.0.0.1:18471/example/greeting';
  const pets = 'http://127.0.0.1:18472/example';
  return {
    id: 'p',
    name: 'Example',
    properties: [{ name: 'greetingName', value: 'World' }],
    interfaces: [{ id: 'i', endpoints: [greeting], operations: [{ id: 'o', requests: [{ id: 'r', endpoint: greeting }] }] }],
    restServices: [{ id: 's', endpoints: [pets], resources: [{ id: 'res', methods: [{ id: 'm', requests: [{ id: 'rr', endpoint: pets }] }] }] }],
    testSuites: [
      {
        id: 'ts',
        testCases: [
          {
            id: 'tc',
            steps: [
              { id: 's1', type: 'restRequest', request: { endpoint: pets } },
              { id: 's2', type: 'transfer' },
              { id: 's3', type: 'script' },
              { id: 's4', type: 'request', request: { endpoint: greeting } },
            ],
          },
        ],
      },
    ],
    mockServices: [
      { id: 'greeting', port: 18471 },
      { id: 'pets', port: 18472 },
    ],
  } as unknown as Project;
}

describe('the bundled example', () => {
  it('opens and starts every mock; a taken port moves its mock and the addresses that point at it', async () => {
    expect(text).toContain('name: Example');
    const project = exampleShape();
    const parse = vi.fn(async () => project);
    const open = vi.fn((p: Project) => p);
    const moved = vi.fn();
    const error = vi.fn();
    const tried: string[] = [];
    await openExample(
      {
        parse,
        open,
        // The greeting mock's own port is taken; on port 0 the system gives it 40123.
        startMock: async (id) => {
          const mock = project.mockServices.find((m) => m.id === id)!;
          tried.push(`${id}:${mock.port}`);
          if (mock.port === 18471) throw new Error('Port 18471 lässt sich nicht öffnen: Address already in use');
          return mock.port === 0 ? 40123 : mock.port;
        },
        moved,
        error,
      },
      text,
    );
    expect(parse).toHaveBeenCalledWith(text);
    expect(open).toHaveBeenCalledWith(project);
    expect(tried.sort()).toEqual(['greeting:0', 'greeting:18471', 'pets:18472']);
    expect(error).not.toHaveBeenCalled();
    expect(moved).toHaveBeenCalledWith(project);
    expect(project.mockServices.map((m) => m.port)).toEqual([40123, 18472]);
    expect(project.interfaces[0]!.endpoints).toEqual(['http://127.0.0.1:40123/example/greeting']);
    expect(project.interfaces[0]!.operations[0]!.requests[0]!.endpoint).toBe('http://127.0.0.1:40123/example/greeting');
    expect(project.restServices[0]!.endpoints).toEqual(['http://127.0.0.1:18472/example']);
    expect(project.testSuites[0]!.testCases[0]!.steps.map((s) => ('request' in s ? s.request.endpoint : s.type))).toEqual([
      'http://127.0.0.1:18472/example',
      'transfer',
      'script',
      'http://127.0.0.1:40123/example/greeting',
    ]);
  });

  it('a mock that cannot listen on a free port either is one error, the others start', async () => {
    const project = exampleShape();
    const error = vi.fn();
    const moved = vi.fn();
    const started: string[] = [];
    await openExample({
      parse: async () => project,
      open: (p) => p,
      startMock: async (id) => {
        if (id === 'greeting') throw new Error('no listener allowed');
        started.push(id);
        return 18472;
      },
      moved,
      error,
    });
    expect(started).toEqual(['pets']);
    expect(error).toHaveBeenCalledTimes(1);
    expect(error).toHaveBeenCalledWith(new Error('no listener allowed'));
    expect(moved).not.toHaveBeenCalled();
    expect(project.mockServices.map((m) => m.port)).toEqual([18471, 18472]);
    expect(project.interfaces[0]!.endpoints).toEqual(['http://127.0.0.1:18471/example/greeting']);
  });

  it.each([
    ['http://127.0.0.1:18471/example/greeting', 'http://127.0.0.1:40123/example/greeting'],
    ['http://localhost:18471', 'http://localhost:40123'],
    ['HTTPS://[::1]:18471?x=1', 'HTTPS://[::1]:40123?x=1'],
    ['http://localhost:18471#top', 'http://localhost:40123#top'],
    ['http://shop.example:18471/example', 'http://shop.example:18471/example'],
    ['http://127.0.0.1:18472/example', 'http://127.0.0.1:18472/example'],
    ['http://127.0.0.1:184711/example', 'http://127.0.0.1:184711/example'],
    ['http://127.0.0.1:18471x', 'http://127.0.0.1:18471x'],
    ['${#Project#host}/greeting', '${#Project#host}/greeting'],
    ['', ''],
  ])('moves %s to %s', (url, moved) => {
    expect(movedUrl(url, new Map([[18471, 40123]]))).toBe(moved);
  });

  it('moves project and environment properties that hold such an address', () => {
    const project = exampleShape();
    project.properties = [
      { name: 'greetingName', value: 'World' },
      { name: 'address', value: 'http://localhost:18471/example/greeting' },
    ];
    project.environments = [{ id: 'e', name: 'Local', properties: [{ name: 'pets', value: 'http://localhost:18472/example' }] }];
    movePorts(project, new Map([[18471, 1], [18472, 2]]));
    expect(project.properties.map((p) => p.value)).toEqual(['World', 'http://localhost:1/example/greeting']);
    expect(project.environments[0]!.properties[0]!.value).toBe('http://localhost:2/example');
  });

  it.each([
    ['a fresh profile', {}, true],
    ['projects opened before', { 'velmora.openProjects': '[]' }, false],
    ['the example shown before', { [exampleShownKey]: 'true' }, false],
    ['garbage in the flag', { [exampleShownKey]: '{x' }, true],
  ])('first start with %s: %s', (_, items, first) => {
    const storage = memoryStorage();
    for (const [key, value] of Object.entries(items)) storage.setItem(key, value);
    expect(isFirstStart(storage, 'velmora.openProjects')).toBe(first);
    markExampleShown(storage);
    expect(isFirstStart(storage, 'velmora.openProjects')).toBe(false);
  });
});
