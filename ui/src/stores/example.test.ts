import { describe, expect, it, vi } from 'vitest';
import text from '../../../examples/example.velmora.yaml?raw';
import { exampleShownKey, isFirstStart, markExampleShown, openExample } from './example';
import { memoryStorage } from './memoryStorage.test-util';

describe('the bundled example', () => {
  it('opens and starts every mock, one failing port not keeping the others down', async () => {
    expect(text).toContain('name: Example');
    const project = { id: 'p', mockServices: [{ id: 'm1' }, { id: 'm2' }] };
    const parse = vi.fn(async () => project as never);
    const open = vi.fn();
    const started: string[] = [];
    const error = vi.fn();
    await openExample(
      {
        parse,
        open,
        startMock: async (id) => {
          if (id === 'm1') throw new Error('port 18471 in use');
          started.push(id);
        },
        error,
      },
      text,
    );
    expect(parse).toHaveBeenCalledWith(text);
    expect(open).toHaveBeenCalledWith(project);
    expect(started).toEqual(['m2']);
    expect(error).toHaveBeenCalledTimes(1);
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
