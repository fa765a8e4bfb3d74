import { describe, expect, it } from 'vitest';
import { scrollToCenter, scrollToShow, visibleRange } from './scroll';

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
