import { describe, expect, it } from 'vitest';
import table from '../../../tests/cases/step_property_write.json';
import { sampleProject } from './fixtures.test-util';
import type { TestStep } from './records';
import { applyPropertyWrite } from './runWrites';

describe('a run’s write of a step property, as the engine wrote it', () => {
  it.each(table.cases)('$why', ({ step, name, value, after }) => {
    const project = sampleProject();
    const written = structuredClone(step) as TestStep;
    project.testSuites[0]!.testCases[0]!.steps = [written];
    const applied = applyPropertyWrite(project, { scope: 'step', ownerId: step.id, name, value });
    expect(applied).toBe(after !== null);
    expect(written).toEqual(after ?? step);
  });
});
