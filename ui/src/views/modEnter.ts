// Mod+Enter sends the current request or runs the current test, wherever the focus is in the
// window (the tree, a field, an editor), but not inside an open dialog.
import { currentPlatform } from '../bridge/platform';

export function isModEnter(event: KeyboardEvent): boolean {
  const mod = currentPlatform() === 'mac' ? event.metaKey : event.ctrlKey;
  return mod && event.key === 'Enter' && !event.defaultPrevented;
}

export function onModEnter(run: () => void): (event: KeyboardEvent) => void {
  return (event) => {
    if (!isModEnter(event)) return;
    if (event.target instanceof Element && event.target.closest('[role=dialog]')) return;
    if (document.querySelector('[role=dialog][aria-modal=true]')) return;
    event.preventDefault();
    run();
  };
}
