// A row of tabs that may be wider than its place (long German labels, many open tabs). Its
// scrollbar is hidden: in the web view a horizontal scrollbar lies over the lower part of the
// tabs and takes their clicks. The row scrolls with the mouse wheel instead, and the selected
// tab (aria-selected) is scrolled into view whenever `selected` changes.
import type { Action } from 'svelte/action';

// Wheel turns (vertical deltas) scroll sideways; a row that cannot scroll lets the page have them.
function wheelToSideways(row: HTMLElement, event: WheelEvent): void {
  const delta = Math.abs(event.deltaX) > Math.abs(event.deltaY) ? event.deltaX : event.deltaY;
  const room = row.scrollWidth - row.clientWidth;
  if (room <= 0 || delta === 0) return;
  event.preventDefault();
  row.scrollLeft = Math.max(0, Math.min(room, row.scrollLeft + delta));
}

function revealSelected(row: HTMLElement): void {
  const tab = row.querySelector<HTMLElement>('[aria-selected=true]');
  if (!tab) return;
  const left = tab.getBoundingClientRect().left - row.getBoundingClientRect().left + row.scrollLeft;
  if (left < row.scrollLeft) row.scrollLeft = left;
  else if (left + tab.offsetWidth > row.scrollLeft + row.clientWidth) row.scrollLeft = left + tab.offsetWidth - row.clientWidth;
}

export const tabRow: Action<HTMLElement, unknown> = (row) => {
  row.classList.add('tab-row');
  const onWheel = (event: WheelEvent) => wheelToSideways(row, event);
  row.addEventListener('wheel', onWheel, { passive: false });
  // After the page has drawn the change (a new tab is laid out first).
  const reveal = () => requestAnimationFrame(() => revealSelected(row));
  reveal();
  return {
    update: reveal,
    destroy: () => row.removeEventListener('wheel', onWheel),
  };
};
