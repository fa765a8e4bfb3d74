// What a request view needs when it shows the request of a test step (the step views pass it).
import type { Snippet } from 'svelte';
import type { StoredExchange } from '../../bridge/exchange';

export interface StepMode {
  // The exchange of the step's last result.
  exchange: StoredExchange | undefined;
  running: boolean;
  // Runs the step with its assertions.
  run(): void;
  // Tab label: the number of assertions, or of failed ones followed by " ✕".
  assertionsLabel: string;
  assertions: Snippet;
}

export const enabledHeaderCount = (headers: readonly { name: string; enabled: boolean }[]) =>
  headers.filter((h) => h.enabled && h.name.trim() !== '').length;

// The body editor's format key: Ctrl+Shift+I on Linux, Shift+Alt+F elsewhere.
export const formatKey = (platform: string) => (platform === 'linux' ? 'Ctrl-Shift-i' : 'Shift-Alt-f');
export const formatKeyLabel = (platform: string) => (platform === 'linux' ? 'Ctrl+Shift+I' : 'Shift+Alt+F');
