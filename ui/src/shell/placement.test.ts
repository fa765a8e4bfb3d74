import { describe, expect, it } from 'vitest';
import { fitInWindow } from './placement';

describe('pop-up placement', () => {
  it.each([
    ['fits: unchanged', { left: 100, top: 100, width: 200, height: 300 }, { left: 100, top: 100 }],
    ['past the bottom: moved up', { left: 100, top: 700, width: 200, height: 300 }, { left: 100, top: 496 }],
    ['past the right edge: moved left', { left: 1100, top: 10, width: 300, height: 50 }, { left: 896, top: 10 }],
    ['taller than the window: from the top margin', { left: 0, top: 500, width: 100, height: 900 }, { left: 4, top: 4 }],
  ])('%s', (_name, box, expected) => {
    expect(fitInWindow(box, 1200, 800)).toEqual(expected);
  });
});
