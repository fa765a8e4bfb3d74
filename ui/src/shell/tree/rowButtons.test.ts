import { describe, expect, it, vi } from 'vitest';
import { sampleProject } from '../../model/fixtures.test-util';
import { buildRows } from '../../model/treeRows';
import { rowButtons, runButtonState, type RowButtonDeps } from './rowButtons';

const rows = buildRows([sampleProject()], {
  expanded: new Set(['p1', 'if1', 'op1', 'rs1', 'res1', 's1', 'tc1', 'ms1', 'mo1']),
  filter: '',
  isDirty: () => false,
});
const row = (id: string) => rows.find((r) => r.id === id)!;

function deps(extra: Partial<RowButtonDeps> = {}): RowButtonDeps {
  return {
    t: (key) => key,
    keys: (combination) => combination,
    embedded: false,
    activeRunId: undefined,
    armedId: null,
    addTestSuite: vi.fn(),
    closeProject: vi.fn(),
    newRequest: vi.fn(),
    addTestCase: vi.fn(),
    duplicate: vi.fn(),
    toggleBoard: vi.fn(),
    newRest: vi.fn(),
    deleteClick: vi.fn(),
    action: vi.fn(),
    error: vi.fn(),
    ...extra,
  };
}

describe('row buttons', () => {
  it.each([
    ['p1', ['new-suite', 'close']],
    ['if1', ['mock', 'delete']],
    ['op1', ['new-request']],
    ['r2', ['duplicate', 'collect', 'pin', 'delete']],
    ['rs1', ['mock', 'new-rest', 'delete']],
    ['res1', ['new-request', 'delete']],
    ['rr1', ['duplicate', 'collect', 'pin', 'delete']],
    ['s1', ['run', 'new-case', 'collect', 'delete']],
    ['tc1', ['run', 'duplicate', 'collect', 'delete']],
    ['st1', ['run', 'duplicate', 'delete']],
    ['lt1', ['run', 'collect', 'delete']],
    ['ms1', ['mock-start', 'add-operation', 'collect', 'delete']],
    ['mo1', ['add-response', 'delete']],
    ['mr1', ['delete']],
  ])('%s: %j', (id, testids) => {
    expect(rowButtons(row(id), deps()).map((b) => b.testid)).toEqual(testids);
  });

  it('inside an IDE a project has no close button; an armed delete asks for the second click', () => {
    expect(rowButtons(row('p1'), deps({ embedded: true })).map((b) => b.testid)).toEqual(['new-suite']);
    const armed = rowButtons(row('s1'), deps({ armedId: 's1' })).find((b) => b.testid === 'delete')!;
    expect(armed).toMatchObject({ icon: 'confirmDelete', title: 'tree.clickAgainToRemove', danger: true });
  });

  it('a failing action, thrown or rejected, becomes an error', async () => {
    const error = vi.fn();
    const failing = deps({
      error,
      addTestSuite: () => {
        throw new Error('thrown');
      },
      closeProject: () => Promise.reject(new Error('rejected')),
    });
    for (const button of rowButtons(row('p1'), failing)) button.run();
    await vi.waitFor(() => expect(error).toHaveBeenCalledTimes(2));
  });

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
