import { describe, expect, it } from 'vitest';
import { sampleProject } from '../model/fixtures.test-util';
import { uniqueKeys } from './eachKeys';
import { buildRows } from '../model/treeRows';

describe('keys of listed nodes', () => {
  it('repeated ids get distinct keys; first occurrences keep their id', () => {
    expect(uniqueKeys(['a', 'b', 'a', 'a', 'c'])).toEqual(['a', 'b', 'a\u00001', 'a\u00002', 'c']);
  });

  it('two open copies of a project (same node ids) still give one key per tree row', () => {
    const projects = [sampleProject('p1'), sampleProject('p2')];
    const all = buildRows(projects, { expanded: new Set(['p1', 'p2', 'op1', 'res1', 'tc1', 'mo1']), filter: '', isDirty: () => false });
    const ids = all.map((row) => row.id);
    expect(new Set(ids).size).toBeLessThan(ids.length);
    const keys = uniqueKeys(ids);
    expect(new Set(keys).size).toBe(all.length);
    expect(keys.slice(0, ids.indexOf('p2'))).toEqual(ids.slice(0, ids.indexOf('p2')));
  });
});
