import { describe, expect, it } from 'vitest';
import { sampleProject } from '../../model/fixtures.test-util';
import { buildRows, type Row } from '../../model/treeRows';
import { dragThreshold, StepDrag } from './stepDrag.svelte';

function rowsOf() {
  const project = sampleProject();
  const other = structuredClone(project.testSuites[0]!.testCases[0]!);
  other.id = 'tc2';
  other.steps.forEach((step) => (step.id = `${step.id}b`));
  project.testSuites[0]!.testCases.push(other);
  const rows = buildRows([project], { expanded: new Set(['p1', 's1', 'tc1', 'tc2']), filter: '', isDirty: () => false });
  return (id: string): Row => rows.find((row) => row.id === id)!;
}
const under = (row: Row) => ({ row, top: 100, height: 26 });

describe('dragging steps', () => {
  it('starts only on a step row and only after the pointer moved far enough', () => {
    const row = rowsOf();
    const drag = new StepDrag();
    expect(drag.press(row('tc1'), 0, 0)).toBe(false);
    expect(drag.press(row('st3'), 10, 10)).toBe(true);
    drag.move(10 + dragThreshold - 1, 10, under(row('st1')));
    expect(drag.state).toMatchObject({ active: false, target: null });
    expect(drag.release()).toEqual({ dragged: false });
    drag.press(row('st3'), 10, 10);
    drag.move(10, 10 - dragThreshold, under(row('st1')));
    expect(drag.state?.active).toBe(true);
  });

  it('drops before or after by the half of the target row; never into another case', () => {
    const row = rowsOf();
    const drag = new StepDrag();
    drag.press(row('st3'), 0, 200);
    drag.move(0, 112, under(row('st1')));
    expect(drag.state?.target).toEqual({ id: 'st1', after: false });
    drag.move(0, 114, under(row('st1')));
    expect(drag.state?.target).toEqual({ id: 'st1', after: true });
    for (const other of ['st1b', 'st3', 'tc1']) {
      drag.move(0, 110, under(row(other)));
      expect(drag.state?.target, other).toBeNull();
    }
    drag.move(0, 110, under(row('st1')));
    expect(drag.release()).toEqual({ dragged: true, move: { stepId: 'st3', targetId: 'st1', after: false } });
    expect(drag.state).toBeNull();
  });

  it('released over nothing it moves nothing but still takes the click', () => {
    const row = rowsOf();
    const drag = new StepDrag();
    drag.press(row('st2'), 0, 0);
    drag.move(0, 50, undefined);
    expect(drag.release()).toEqual({ dragged: true });
  });
});
