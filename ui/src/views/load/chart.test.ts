import { describe, expect, it } from 'vitest';
import type { TimelinePoint } from '../../bridge/load';
import { averageLine, bars, chart, gridLines, margin, niceCeil, plotHeight, progressFraction, slotAt, timeLabels, y, type ChartMode } from './chart';

const point = (second: number, runs: number, errors = 0, avgMs = 0): TimelinePoint => ({ second, runs, errors, avgMs, p90Ms: avgMs });

describe('load charts', () => {
  it('rounds the scale up to a nice top', () => {
    const cases: [number, number][] = [[0, 1], [1, 1], [1.5, 2], [2.2, 2.5], [3, 5], [7, 10], [10, 10], [11, 20], [260, 500], [0.3, 1], [9999, 10000]];
    for (const [value, top] of cases) expect([value, niceCeil(value)]).toEqual([value, top]);
  });

  it('lays out slots, heights and labels', () => {
    // 600 wide: a plot of 534 px for 3 points.
    const c = chart([point(0, 4, 1, 20), point(1, 0), point(2, 3, 0, 35)], 'runs', 600);
    expect(c.top).toBe(5);
    expect(c.slot).toBe(178);
    // A plot 120 px high below a 10 px margin.
    expect([margin.top, plotHeight]).toEqual([10, 120]);
    expect(y(c, 0)).toBe(130);
    expect(y(c, 5)).toBe(10);
    expect(gridLines(c).map((g) => g.label)).toEqual(['0', '2.5', '5']);
    expect(gridLines(chart([point(0, 1, 0, 180)], 'average', 600)).map((g) => g.label)).toEqual(['0 ms', '100 ms', '200 ms']);
    // Halves that are no whole number keep a decimal, in the page's locale: three distinct labels.
    const halves: [ChartMode, number, string, string[]][] = [
      ['average', 1, 'en-US', ['0 ms', '0.5 ms', '1 ms']],
      ['average', 1, 'de-DE', ['0 ms', '0,5 ms', '1 ms']],
      ['average', 22, 'de-DE', ['0 ms', '12,5 ms', '25 ms']],
      ['runs', 5, 'de-DE', ['0', '2,5', '5']],
    ];
    for (const [mode, value, locale, labels] of halves) {
      const c = chart([point(0, mode === 'runs' ? value : 1, 0, mode === 'average' ? value : 0)], mode, 600);
      expect([mode, value, locale, gridLines(c, locale).map((g) => g.label)]).toEqual([mode, value, locale, labels]);
    }
    expect(timeLabels(c).map((l) => l.label)).toEqual(['1s', '2s', '3s']);
    const many = chart(Array.from({ length: 20 }, (_, i) => point(i, 1)), 'runs', 600);
    expect(timeLabels(many).map((l) => l.label)).toEqual(['1s', '4s', '7s', '10s', '13s', '16s', '19s']);
    expect(chart([], 'runs', 50).width).toBe(200);
  });

  it('stacks failed runs under passed ones with a gap and skips empty seconds in the line', () => {
    const c = chart([point(0, 4, 1, 20), point(1, 0), point(2, 2, 2, 35)], 'runs', 600);
    // Slots of 178 px with bars 176 wide inside them; 24 px per run on a top of 5.
    expect(bars(c)).toEqual([
      // One failed run at the bottom (106..130), three passed ones above it with a 2 px gap (34..104).
      { x: 59, width: 176, failed: { y: 106, height: 24 }, passed: { y: 34, height: 70 } },
      { x: 237, width: 176 },
      { x: 415, width: 176, failed: { y: 82, height: 48 } },
    ]);
    // The empty second has no point: the line joins the first and the third slot's middles.
    const line = averageLine(chart([point(0, 4, 1, 20), point(1, 0), point(2, 2, 2, 35)], 'average', 600));
    expect(line).toBe('147.0,82.0 503.0,46.0');
  });

  it('draws the last, partial second only when it has runs', () => {
    const ten = Array.from({ length: 10 }, (_, i) => point(i, 5, 0, 40));
    const empty = chart([...ten, point(10, 0)], 'average', 600);
    expect(empty.points).toHaveLength(10);
    expect(averageLine(empty).split(' ')).toHaveLength(10);
    expect(chart([...ten, point(10, 2, 0, 30)], 'runs', 600).points).toHaveLength(11);
    // An empty second in the middle stays: it is a real gap.
    expect(chart([point(0, 1), point(1, 0), point(2, 1)], 'runs', 600).points).toHaveLength(3);
  });

  it('finds the slot under the pointer and fills the progress bar', () => {
    const c = chart([point(0, 1), point(1, 1)], 'runs', 600);
    expect([slotAt(c, margin.left - 1), slotAt(c, margin.left), slotAt(c, margin.left + c.slot), slotAt(c, 599)]).toEqual([undefined, 0, 1, undefined]);
    expect(progressFraction('count', 10, 0, 4)).toBe(0.4);
    expect(progressFraction('count', 0, 0, 0)).toBe(0);
    expect(progressFraction('time', 10, 2500, 0)).toBe(0.25);
    expect(progressFraction('time', 10, 12000, 0)).toBe(1);
  });
});
