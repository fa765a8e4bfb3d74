import { describe, expect, it } from 'vitest';
import { runButtonState } from './rowButtons';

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
