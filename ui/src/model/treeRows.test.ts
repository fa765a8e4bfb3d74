import { describe, expect, it } from 'vitest';
import { sampleProject } from './fixtures.test-util';
import type { Project } from './records';
import { buildIndex, childIds } from './nodes';
import { buildRows, type RowState } from './treeRows';

function rows(projects: Project[], expanded: string[], filter = '', extra: Partial<RowState> = {}) {
  return buildRows(projects, { expanded: new Set(expanded), filter, isDirty: () => false, ...extra });
}
const ids = (list: { id: string }[]) => list.map((r) => r.id);

describe('tree rows', () => {
  it('a collapsed project is one row; expanding shows the children in kind order', () => {
    const p = sampleProject();
    expect(ids(rows([p], []))).toEqual(['p1']);
    expect(ids(rows([p], ['p1']))).toEqual(['p1', 'if1', 'rs1', 's1', 'ms1']);
    const all = rows([p], ['p1', 'if1', 'op1', 'rs1', 'res1', 's1', 'tc1', 'ms1', 'mo1']);
    expect(ids(all)).toEqual(['p1', 'if1', 'op1', 'r1', 'r2', 'r3', 'op2', 'rs1', 'res1', 'rr1', 's1', 'tc1', 'st1', 'st2', 'st3', 'st4', 'lt1', 'ms1', 'mo1', 'mr1', 'mr2']);
    expect(all.map((r) => r.depth)).toEqual([0, 1, 2, 3, 3, 3, 2, 1, 2, 3, 1, 2, 3, 3, 3, 3, 3, 1, 2, 3, 3]);
  });

  it('rows carry badges, methods, pins and marks', () => {
    const p = sampleProject();
    p.restServices[0]!.resources[0]!.methods[0]!.name = 'List';
    p.testSuites[0]!.testCases[0]!.steps[1]!.disabled = true;
    const all = rows([p], ['p1', 'if1', 'op1', 'rs1', 'res1', 's1', 'tc1', 'ms1', 'mo1'], '', {
      isDirty: () => true,
      mockPort: (id) => (id === 'ms1' ? 9000 : undefined),
      caseStatus: () => 'pending',
      stepStatus: (_c, s) => (s === 'st1' ? 'passed' : 'pending'),
    });
    const by = new Map(all.map((r) => [r.id, r]));
    expect(by.get('p1')).toMatchObject({ dirty: true, live: true, hasChildren: true, open: true });
    expect(by.get('if1')!.badge).toBe('SOAP 1.1');
    expect(by.get('r2')!.pinned).toBe(true);
    expect(by.get('r1')!.pinned).toBeUndefined();
    expect(by.get('rs1')!.badge).toBe('REST');
    expect(by.get('res1')!.label).toBe('pets  /pets');
    expect(by.get('rr1')).toMatchObject({ method: 'GET', detail: 'List', pinned: true, parentId: 'res1', icon: 'request' });
    expect(by.get('tc1')!.status).toBeUndefined();
    expect(by.get('st1')!.status).toBe('passed');
    expect(by.get('st2')).toMatchObject({ disabled: true, icon: 'transfer', caseId: 'tc1' });
    expect(by.get('ms1')).toMatchObject({ badge: ':9000', live: true });
    expect(by.get('mr2')!.badge).toBe('500');
  });

  it('filtering for a request name opens its owners and shows only matching requests', () => {
    const p = sampleProject();
    expect(ids(rows([p], [], 'request 2'))).toEqual(['p1', 'if1', 'op1', 'r2']);
    expect(rows([p], [], 'request 2').every((r) => r.id === 'r2' || r.open)).toBe(true);
    // Clearing the filter returns to the stored expansion.
    expect(ids(rows([p], ['p1'], ''))).toEqual(['p1', 'if1', 'rs1', 's1', 'ms1']);
  });

  it("an interface's own name does not count", () => {
    expect(ids(rows([sampleProject()], [], 'orderbinding'))).toEqual(['p1']);
  });

  it('a matching operation shows its requests only when expanded', () => {
    const p = sampleProject();
    expect(ids(rows([p], [], 'getorder'))).toEqual(['p1', 'if1', 'op1', 'ms1', 'mo1']);
    expect(ids(rows([p], ['op1'], 'getorder'))).toEqual(['p1', 'if1', 'op1', 'r1', 'r2', 'r3', 'ms1', 'mo1']);
  });

  it('filtering test suites: matching steps, or everything of a matching case when expanded', () => {
    const p = sampleProject();
    expect(ids(rows([p], [], 'login'))).toEqual(['p1', 's1', 'tc1', 'st1']);
    expect(ids(rows([p], [], 'case'))).toEqual(['p1', 's1', 'tc1']);
    expect(ids(rows([p], ['tc1'], 'case'))).toEqual(['p1', 's1', 'tc1', 'st1', 'st2', 'st3', 'st4', 'lt1']);
  });

  it('filtering REST services by path keeps the resource', () => {
    const p = sampleProject();
    expect(ids(rows([p], [], '/pets'))).toEqual(['p1', 'rs1', 'res1']);
    expect(ids(rows([p], [], 'request 1'))).toEqual(['p1', 'if1', 'op1', 'r1', 'rs1', 'res1', 'rr1']);
  });

  it('filtering mock services by response name', () => {
    expect(ids(rows([sampleProject()], [], 'response 2'))).toEqual(['p1', 'ms1', 'mo1', 'mr2']);
  });

  it('rows, the index and the menus meet the nodes in one order', () => {
    const p = sampleProject();
    const index = buildIndex([p], (x) => x);
    const all = rows([p], ['p1', 'if1', 'op1', 'op2', 'rs1', 'res1', 's1', 'tc1', 'ms1', 'mo1']);
    expect(ids(all)).toEqual([...index.keys()].filter((id) => index.get(id)!.kind !== 'restMethod'));
    expect(all.filter((r) => r.depth === 1).map((r) => r.id)).toEqual(childIds(index.get('p1')!));
  });

  it("a REST method's name shows its requests; a matching service alone shows none of them", () => {
    const p = sampleProject();
    p.restServices[0]!.resources[0]!.methods[0]!.name = 'List';
    expect(ids(rows([p], [], 'list'))).toEqual(['p1', 'rs1', 'res1', 'rr1']);
    expect(ids(rows([p], [], 'pets'))).toEqual(['p1', 'rs1', 'res1']);
  });

  it('an expanded node without children is not open (Arrow Left goes to its parent)', () => {
    const p = sampleProject();
    p.interfaces[0]!.operations = [];
    p.testSuites[0]!.testCases = [];
    const all = rows([p], ['p1', 'if1', 's1']);
    expect(all.filter((r) => r.id === 'if1' || r.id === 's1').map((r) => [r.id, r.hasChildren, r.open])).toEqual([
      ['if1', false, false],
      ['s1', false, false],
    ]);
  });
});

