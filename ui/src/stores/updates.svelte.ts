// Update state: the offered update, the check, the installation and the automatic check at start.
import type { OfferedUpdate } from '../bridge/engineApi';
import { host, invokeHost, appInfo } from '../bridge/host';
import { i18n, t } from '../i18n/i18n.svelte';
import { browserStorage, readJson, writeJson, type KeyValueStorage } from './storage';
import { ui as defaultUi, type UiStore } from './ui.svelte';

export type { OfferedUpdate };

export interface LastCheck {
  at: string;
  result: 'update' | 'current' | 'error';
  version?: string;
  error?: string;
}

export type UpdaterEvent = { event: 'Started'; contentLength?: number } | { event: 'Progress'; chunkLength: number } | { event: 'Finished' };

// The desktop shell's update facility.
export interface Updater {
  // Whether this build can update itself, and the update server's address.
  status(): Promise<{ supported: boolean; address: string }>;
  check(): Promise<OfferedUpdate | null>;
  install(onEvent: (event: UpdaterEvent) => void): Promise<void>;
  restart(): Promise<void>;
  version(): Promise<string>;
}

export function hostUpdater(): Updater {
  return {
    status: () => invokeHost('updater_status'),
    check: () => invokeHost('updater_check'),
    install: async (onEvent) => {
      const stop = host.listen('updater-progress', (envelope) => onEvent(envelope.payload as UpdaterEvent));
      try {
        await invokeHost('updater_install');
      } finally {
        stop();
      }
    },
    restart: async () => void (await invokeHost('updater_restart')),
    version: async () => (await appInfo()).version,
  };
}

export const updateKeys = { auto: 'velmora.updates.auto', lastCheck: 'velmora.updates.lastCheck' };

const isAuto = (value: unknown) => value === null || typeof value === 'boolean';
const isLastCheck = (value: unknown) =>
  typeof value === 'object' &&
  value !== null &&
  typeof (value as LastCheck).at === 'string' &&
  ['update', 'current', 'error'].includes((value as LastCheck).result);

// Failures that mean this build or platform cannot update itself.
const unsupportedFailure = /not found|not allowed|plugin/i;

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export interface UpdatesDeps {
  updater: Updater;
  ui: UiStore;
  storage: KeyValueStorage | undefined;
  supported: boolean;
  hasUnsavedChanges: () => boolean;
  now?: () => Date;
}

export class UpdatesStore {
  available = $state<OfferedUpdate | null>(null);
  progress = $state<number | null>(null);
  // From the start of an installation until it failed (or the app restarts); progress alone
  // cannot tell, it is nothing while the total size is unknown.
  installing = $state(false);
  // Installed, but the restart failed: the new version starts with the next start, nothing to
  // install again.
  installed = $state(false);
  dismissed = $state(false);
  checking = $state(false);
  autoCheck = $state<boolean | null>(null);
  lastCheck = $state<LastCheck | null>(null);
  currentVersion = $state('');
  supported = $state(false);
  server = $state('');
  private readonly deps: UpdatesDeps;

  constructor(deps: UpdatesDeps) {
    this.deps = deps;
    this.supported = deps.supported;
    this.autoCheck = readJson<boolean | null>(deps.storage, updateKeys.auto, null, isAuto);
    this.lastCheck = readJson<LastCheck | null>(deps.storage, updateKeys.lastCheck, null, isLastCheck);
  }

  private now(): string {
    return (this.deps.now?.() ?? new Date()).toISOString();
  }

  private storeLastCheck(check: LastCheck): void {
    this.lastCheck = check;
    writeJson(this.deps.storage, updateKeys.lastCheck, check);
  }

  async checkNow(manual: boolean): Promise<void> {
    if (!this.supported || this.checking) return;
    this.checking = true;
    try {
      const offered = await this.deps.updater.check();
      this.available = offered;
      this.dismissed = false;
      this.storeLastCheck(offered ? { at: this.now(), result: 'update', version: offered.version } : { at: this.now(), result: 'current' });
      if (manual && !offered) this.deps.ui.notify(t('updates.upToDate'));
    } catch (error) {
      const text = errorText(error);
      if (unsupportedFailure.test(text)) {
        this.supported = false;
        if (manual) this.deps.ui.notify(t('updates.notConfigured'), 'error');
      } else {
        this.storeLastCheck({ at: this.now(), result: 'error', error: text });
        if (manual) this.deps.ui.notify(t('updates.checkFailed', { error: text }), 'error');
      }
    } finally {
      this.checking = false;
    }
  }

  get canInstall(): boolean {
    return this.available !== null && !this.installing && !this.installed && !this.deps.hasUnsavedChanges();
  }

  async install(): Promise<void> {
    if (!this.canInstall) return;
    this.installing = true;
    this.progress = 0;
    let total = 0;
    let received = 0;
    try {
      await this.deps.updater.install((event) => {
        if (event.event === 'Started') {
          total = event.contentLength ?? 0;
          // Without a total there is no fraction to show.
          if (total <= 0) this.progress = null;
        } else if (event.event === 'Progress') {
          received += event.chunkLength;
          this.progress = total > 0 ? Math.min(received / total, 1) : null;
        }
      });
    } catch (error) {
      this.progress = null;
      this.installing = false;
      this.deps.ui.notify(t('updates.failed', { error: errorText(error) }), 'error');
      return;
    }
    try {
      await this.deps.updater.restart();
    } catch (error) {
      this.progress = null;
      this.installing = false;
      this.installed = true;
      this.deps.ui.notify(t('updates.restartFailed', { error: errorText(error) }), 'error');
    }
  }

  setAutoCheck(on: boolean): void {
    this.autoCheck = on;
    writeJson(this.deps.storage, updateKeys.auto, on);
  }

  // Whether the build can update itself; an unconfigured build is never asked about.
  async readStatus(): Promise<void> {
    if (!this.supported) return;
    try {
      const status = await this.deps.updater.status();
      this.supported = status.supported;
      this.server = status.address;
    } catch {
      this.supported = false;
    }
  }

  async startup(): Promise<void> {
    try {
      this.currentVersion = await this.deps.updater.version();
    } catch {
      this.currentVersion = '';
    }
    await this.readStatus();
    if (!this.supported) return;
    if (this.autoCheck === null) {
      const answer = await this.deps.ui.ask({
        title: t('updates.ask.title'),
        message: t('updates.ask.message', { key: i18n.keys('Mod+,') }),
        buttons: [
          { value: 'yes', label: t('updates.ask.yes'), style: 'primary' },
          { value: 'no', label: t('updates.ask.no') },
        ],
        escape: 'no',
      });
      this.setAutoCheck(answer === 'yes');
    }
    if (this.autoCheck) await this.checkNow(false);
  }
}

import { workspace } from './workspace.svelte';

export const updates = new UpdatesStore({
  updater: hostUpdater(),
  ui: defaultUi,
  storage: browserStorage(),
  supported: host.inShell,
  hasUnsavedChanges: () => workspace.files.hasUnsavedChanges,
});
