// The tree draws only the rows in view: fixed-height rows, a few more above and below.
export const rowHeight = 26;
export const overscanRows = 8;

// The slice of rows to render for a scroll position.
export function visibleRange(count: number, scrollTop: number, viewHeight: number): [number, number] {
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - overscanRows);
  const last = Math.min(count, Math.ceil((scrollTop + viewHeight) / rowHeight) + overscanRows);
  return [first, Math.max(first, last)];
}

// The scroll position that shows row `at` fully, moving as little as possible.
export function scrollToShow(at: number, scrollTop: number, viewHeight: number): number {
  const top = at * rowHeight;
  if (top < scrollTop) return top;
  if (top + rowHeight > scrollTop + viewHeight) return top + rowHeight - viewHeight;
  return scrollTop;
}

export function scrollToCenter(at: number, viewHeight: number): number {
  return Math.max(0, at * rowHeight - (viewHeight - rowHeight) / 2);
}
