// A row of tabs that may be wider than its place (long German labels, many open tabs). Its
// scrollbar is hidden: in the web view a horizontal scrollbar lies over the lower part of the
// tabs and takes their clicks. The row scrolls with the mouse wheel instead, fades at an edge
// with more tabs beyond it, and scrolls the selected tab (aria-selected) into view whenever the
// action's parameter (the selection) changes.
import type { Action } from 'svelte/action';

// Wheel turns (vertical deltas) scroll sideways; a row that cannot scroll lets the page have them.
function wheelToSideways(row: HTMLElement, event: WheelEvent): void {
  const delta = Math.abs(event.deltaX) > Math.abs(event.deltaY) ? event.deltaX : event.deltaY;
  const room = row.scrollWidth - row.clientWidth;
  if (room <= 0 || delta === 0) return;
  event.preventDefault();
  row.scrollLeft = Math.max(0, Math.min(room, row.scrollLeft + delta));
}

// The width of the faded edges (app.css).
const fade = 24;

function revealSelected(row: HTMLElement): void {
  const tab = row.querySelector<HTMLElement>('[aria-selected=true]');
  if (!tab) return;
  // Clear of the faded edges where there is room.
  const left = tab.getBoundingClientRect().left - row.getBoundingClientRect().left + row.scrollLeft - fade;
  const width = tab.offsetWidth + 2 * fade;
  if (left < row.scrollLeft) row.scrollLeft = left;
  else if (left + width > row.scrollLeft + row.clientWidth) row.scrollLeft = left + width - row.clientWidth;
}

// Without a scrollbar, a faded edge says that more tabs lie beyond it.
function markHidden(row: HTMLElement): void {
  row.classList.toggle('more-left', row.scrollLeft > 0);
  row.classList.toggle('more-right', row.scrollLeft + row.clientWidth < row.scrollWidth - 1);
}

export const tabRow: Action<HTMLElement, unknown> = (row) => {
  row.classList.add('tab-row');
  const onWheel = (event: WheelEvent) => wheelToSideways(row, event);
  const onScroll = () => markHidden(row);
  row.addEventListener('wheel', onWheel, { passive: false });
  row.addEventListener('scroll', onScroll, { passive: true });
  const resized = typeof ResizeObserver === 'undefined' ? undefined : new ResizeObserver(onScroll);
  resized?.observe(row);
  // After the page has drawn the change (a new tab is laid out first).
  const reveal = () =>
    requestAnimationFrame(() => {
      revealSelected(row);
      markHidden(row);
    });
  reveal();
  return {
    update: reveal,
    destroy: () => {
      row.removeEventListener('wheel', onWheel);
      row.removeEventListener('scroll', onScroll);
      resized?.disconnect();
    },
  };
};
