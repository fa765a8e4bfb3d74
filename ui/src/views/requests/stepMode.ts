// What a request view needs when it shows the request of a test step (the step views pass it).
import type { Snippet } from 'svelte';
import type { StoredExchange } from '../../bridge/exchange';
import { i18n } from '../../i18n/i18n.svelte';
import type { AuthSettings } from '../../model/records';
import { requests } from '../../stores/requests.svelte';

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

// Sends the request of a request view, or runs the step it shows.
export function sendOrRun(id: string, stepMode: StepMode | undefined): void {
  if (stepMode) stepMode.run();
  else void requests.send(id);
}

export const enabledHeaderCount = (headers: readonly { name: string; enabled: boolean }[]) =>
  headers.filter((h) => h.enabled && h.name.trim() !== '').length;

// The body editor's format key: Ctrl+Shift+I on Linux, Shift+Alt+F elsewhere.
export const formatKey = (platform: string) => (platform === 'linux' ? 'Ctrl-Shift-i' : 'Shift-Alt-f');
// The same key as a combination for the key labels (shown in the interface language).
export const formatKeyCombination = (platform: string) => (platform === 'linux' ? 'Ctrl+Shift+I' : 'Shift+Alt+F');

// The tabs both request views share after their own: Header (with the count), Assertions (steps
// only), Authentication (with the request's own type), Settings.
export function sharedTabs(
  request: { headers: readonly { name: string; enabled: boolean }[]; auth?: AuthSettings },
  stepMode: StepMode | undefined,
): { name: 'headers' | 'assertions' | 'auth' | 'settings'; label: string }[] {
  const t = i18n.t;
  const own = request.auth?.type;
  return [
    { name: 'headers', label: `${t('request.tab.headers')} (${enabledHeaderCount(request.headers)})` },
    ...(stepMode ? [{ name: 'assertions' as const, label: stepMode.assertionsLabel }] : []),
    { name: 'auth', label: own ? `${t('auth.title')} (${t(`auth.type.${own}`)})` : t('auth.title') },
    { name: 'settings', label: t('settings.title') },
  ];
}
