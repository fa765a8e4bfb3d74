import { describe, expect, it } from 'vitest';
import { sampleProject } from '../../model/fixtures.test-util';
import type { Project } from '../../model/records';
import { buildRows, runButtonState, scrollToCenter, scrollToShow, visibleRange, type RowState } from './rows';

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
});

describe('virtual scrolling', () => {
  it.each([
    [20000, 0, 520, [0, 28]],
    [20000, 26 * 1000, 520, [992, 1028]],
    [10, 0, 520, [0, 10]],
    [20000, 26 * 19990, 520, [19982, 20000]],
  ])('%d rows at %d px in %d px → %j', (count, top, height, range) => {
    expect(visibleRange(count, top, height)).toEqual(range);
  });

  it('scrolls just enough to show a row; centres a revealed row', () => {
    expect(scrollToShow(10, 0, 260)).toBe(26);
    expect(scrollToShow(2, 100, 260)).toBe(52);
    expect(scrollToShow(5, 0, 260)).toBe(0);
    expect(scrollToCenter(100, 260)).toBe(2600 - 117);
    expect(scrollToCenter(1, 260)).toBe(0);
  });
});

describe('run buttons', () => {
  it('run when idle, cancel on the running node, disabled elsewhere (a case inside a running suite too)', () => {
    const cases: [string, string | undefined, ReturnType<typeof runButtonState>][] = [
      ['tc1', undefined, 'run'],
      ['s1', 's1', 'cancel'],
      ['tc1', 's1', 'disabled'],
      ['lt1', 'tc1', 'disabled'],
    ];
    for (const [id, active, expected] of cases) expect(runButtonState(id, active), `${id} while ${active}`).toBe(expected);
  });
});
