// The geometry of the load test's two charts (runs per second as bars, average time as a
// line): the scale's nice top, slots, heights, grid labels and time-axis labels. Pure.
import type { TimelinePoint } from '../../bridge/load';

export type ChartMode = 'runs' | 'average';

export const chartHeight = 150;
export const margin = { top: 10, right: 8, bottom: 20, left: 58 } as const;
export const plotHeight = chartHeight - margin.top - margin.bottom;

// The first of 1, 2, 2.5, 5, 10 times the value's power of ten that is at least the value.
export function niceCeil(value: number): number {
  const v = Math.max(1, value);
  const t = 10 ** Math.floor(Math.log10(v));
  for (const factor of [1, 2, 2.5, 5, 10]) if (factor * t >= v) return factor * t;
  return 10 * t;
}

export function pointValue(point: TimelinePoint, mode: ChartMode): number {
  return mode === 'runs' ? point.runs : point.avgMs;
}

export interface Chart {
  width: number;
  top: number; // the scale's top value
  slot: number; // width of one point's slot
  points: TimelinePoint[];
  mode: ChartMode;
}

// The timeline's last second is still running (or was cut by the end of the test): without runs
// it would show as an empty slot and an edge the line does not have, so it is left out.
export function drawnPoints(points: TimelinePoint[]): TimelinePoint[] {
  const last = points.at(-1);
  return last && last.runs === 0 ? points.slice(0, -1) : points;
}

export function chart(timeline: TimelinePoint[], mode: ChartMode, width: number): Chart {
  const points = drawnPoints(timeline);
  const largest = points.reduce((max, point) => Math.max(max, pointValue(point, mode)), 0);
  const plotWidth = Math.max(200, width) - margin.left - margin.right;
  return { width: Math.max(200, width), top: niceCeil(largest), slot: plotWidth / Math.max(1, points.length), points, mode };
}

export function y(c: Chart, value: number): number {
  return margin.top + plotHeight - (value / c.top) * plotHeight;
}

export function slotStart(c: Chart, index: number): number {
  return margin.left + index * c.slot;
}

export function slotCentre(c: Chart, index: number): number {
  return slotStart(c, index) + c.slot / 2;
}

// The grid's values (0, half the top, the top) with their labels: whole numbers as they are,
// others with one decimal in the page's locale. Averages keep the decimal too: rounded to whole
// milliseconds, a top of 1 ms labelled its half "1 ms" as well.
export function gridLines(c: Chart, locale = 'en-US'): { value: number; label: string }[] {
  const number = (value: number): string => (Number.isInteger(value) ? String(value) : oneDecimal(value, locale));
  const label = (value: number): string => (c.mode === 'average' ? `${number(value)} ms` : number(value));
  return [0, c.top / 2, c.top].map((value) => ({ value, label: label(value) }));
}

// Time-axis labels under every k-th slot, reading "{second + 1}s".
export function timeLabels(c: Chart): { x: number; label: string }[] {
  const k = Math.max(1, Math.ceil(c.points.length / 8));
  const labels: { x: number; label: string }[] = [];
  for (let i = 0; i < c.points.length; i += k) labels.push({ x: slotCentre(c, i), label: `${c.points[i]!.second + 1}s` });
  return labels;
}

export interface Bar {
  x: number;
  width: number;
  failed?: { y: number; height: number };
  passed?: { y: number; height: number };
}

// One bar per point: failed runs at the bottom, passed runs above them, 2 px apart when both exist.
export function bars(c: Chart): Bar[] {
  const baseline = margin.top + plotHeight;
  const width = Math.max(1, c.slot - 2);
  return c.points.map((point, i) => {
    const bar: Bar = { x: slotCentre(c, i) - width / 2, width };
    const errorsTop = y(c, point.errors);
    if (point.errors > 0) bar.failed = { y: errorsTop, height: baseline - errorsTop };
    if (point.runs > point.errors) {
      const top = y(c, point.runs);
      const bottom = point.errors > 0 ? errorsTop - 2 : baseline;
      if (bottom > top) bar.passed = { y: top, height: bottom - top };
    }
    return bar;
  });
}

// The average line through the slot centres of points with runs (others are skipped).
export function averageLine(c: Chart): string {
  return c.points
    .map((point, i) => (point.runs > 0 ? `${slotCentre(c, i).toFixed(1)},${y(c, point.avgMs).toFixed(1)}` : ''))
    .filter((p) => p)
    .join(' ');
}

// The slot under the pointer, or undefined outside the points.
export function slotAt(c: Chart, x: number): number | undefined {
  const index = Math.floor((x - margin.left) / c.slot);
  return index >= 0 && index < c.points.length ? index : undefined;
}

// The progress bar's fill: elapsed of the time limit, or runs of the count limit.
export function progressFraction(limitType: 'time' | 'count', limit: number, elapsedMs: number, runs: number): number {
  if (limitType === 'time') return limit > 0 ? Math.min(1, elapsedMs / (limit * 1000)) : 1;
  return Math.min(1, runs / Math.max(1, limit));
}

export function oneDecimal(value: number, language: string): string {
  return new Intl.NumberFormat(language, { minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(value);
}
