// Whether the engine behind the bridge answers, and who it is.
import { appInfo, setEngineLanguage } from '../bridge/host';
import type { AppInfo } from '../bridge/records';
import { i18n } from '../i18n/i18n.svelte';
import { errorText } from './ui.svelte';

export class EngineStore {
  info = $state<AppInfo | null>(null);
  error = $state<string | null>(null);

  async connect(): Promise<void> {
    try {
      await setEngineLanguage(i18n.language);
      this.info = await appInfo();
      this.error = null;
    } catch (reason) {
      this.error = errorText(reason);
    }
  }
}

export const engine = new EngineStore();
