import { describe, expect, it } from 'vitest';
import { sampleProject } from './fixtures.test-util';
import { stepReferrers } from './stepReferences';

describe('steps that name a step', () => {
  it('are found through transfers, jump targets and step placeholders, in case order', () => {
    const testCase = sampleProject().testSuites[0]!.testCases[0]!;
    expect(stepReferrers(testCase, testCase.steps[0]!)).toEqual(['Move', 'Order', 'Jump']);
    expect(stepReferrers(testCase, testCase.steps[2]!)).toEqual([]);
  });
});
