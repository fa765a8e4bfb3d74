// OAuth 2.0 tokens as the authentication editor shows them: per editor (a key of the caller's
// choosing) what the engine's cache holds for the record, and the last failure. The engine keeps
// the tokens; the page only ever sees their type, scopes, expiry and unverified claims. Besides,
// the device grants that sends, runs and load tests start, as notices until they end.
import * as hostBindings from '../bridge/host';
import type { OAuthDeviceEvent, OAuthSavedToken, OAuthTokenInfo, TokenMode } from '../bridge/host';
import type { AuthSettings, Project } from '../model/records';
import { errorText } from './ui.svelte';
import { workspace as defaultWorkspace, type Workspace } from './workspace.svelte';

export interface OAuthHost {
  token(project: Project, auth: AuthSettings, environmentId: string | undefined, mode: TokenMode, flowId?: string): Promise<{ token: OAuthTokenInfo | null; saved?: OAuthSavedToken }>;
  clear(project: Project, auth: AuthSettings, environmentId: string | undefined): Promise<unknown>;
  cancel(project: Project, auth: AuthSettings, environmentId: string | undefined): Promise<unknown>;
  discover(project: Project, auth: AuthSettings, environmentId: string | undefined): Promise<{ tokenEndpoint: string }>;
  onDevice(handler: (event: OAuthDeviceEvent) => void): () => void;
  onDeviceEnd(handler: (flowId: string) => void): () => void;
  cancelFlow(flowId: string): Promise<unknown>;
  clipboardWrite(text: string): Promise<void>;
  openUrl(url: string): Promise<unknown>;
}

// The device grant's request to the user while it polls: the code and where to enter it.
export interface DevicePrompt {
  userCode: string;
  verificationUri: string;
  verificationUriComplete?: string;
  expiresAt: number;
}

// A device grant no editor asked for: its code stays visible until the engine says it ended.
export interface DeviceNotice extends DevicePrompt {
  flowId: string;
}

export interface TokenState {
  token: OAuthTokenInfo | null;
  busy: boolean;
  error?: string;
  device?: DevicePrompt;
}

const idle = (): TokenState => ({ token: null, busy: false });

const defaultHost: OAuthHost = {
  token: hostBindings.oauthToken,
  clear: hostBindings.oauthTokenClear,
  cancel: hostBindings.oauthTokenCancel,
  discover: hostBindings.oauthDiscover,
  onDevice: hostBindings.onOAuthDevice,
  onDeviceEnd: hostBindings.onOAuthDeviceEnd,
  cancelFlow: hostBindings.oauthDeviceCancel,
  clipboardWrite: hostBindings.clipboardWrite,
  openUrl: hostBindings.shellOpenUrl,
};

export class OAuthTokens {
  states = $state<Record<string, TokenState>>({});
  notices = $state<DeviceNotice[]>([]);

  constructor(
    private readonly host: OAuthHost = defaultHost,
    private readonly ws: Workspace = defaultWorkspace,
  ) {
    // The code belongs to the editor whose fetch started the grant (its key is the flow id),
    // else it is a notice of its own.
    host.onDevice(({ flowId, notice, ...prompt }) => {
      if (notice) {
        this.notices = [...this.notices.filter((shown) => shown.flowId !== flowId), { flowId, ...prompt }];
        return;
      }
      const state = this.states[flowId];
      if (state?.busy) this.states[flowId] = { ...state, device: prompt };
    });
    host.onDeviceEnd((flowId) => {
      this.notices = this.notices.filter((shown) => shown.flowId !== flowId);
    });
  }

  stateOf(key: string): TokenState {
    return this.states[key] ?? idle();
  }

  // What the cache holds now, without fetching (when an editor opens).
  async look(key: string, project: Project, auth: AuthSettings): Promise<void> {
    try {
      const { token } = await this.host.token(project, $state.snapshot(auth), this.ws.environments.active(project), 'peek');
      this.states[key] = { ...this.stateOf(key), token };
    } catch {
      // Settings the engine cannot read yet (while typing) simply show no token.
    }
  }

  // "Get new token": always a fresh fetch, the cached token dropped first.
  async fetch(key: string, project: Project, auth: AuthSettings): Promise<void> {
    await this.obtain(key, project, auth, 'renew');
  }

  // "Save token in project": the current token (fetched when there is none) as the record's
  // fields; the caller writes them into the record.
  save(key: string, project: Project, auth: AuthSettings): Promise<OAuthSavedToken | undefined> {
    return this.obtain(key, project, auth, 'save');
  }

  // A fetch may run the device grant: its code goes to this editor (the key is the flow id).
  private async obtain(key: string, project: Project, auth: AuthSettings, mode: 'renew' | 'save'): Promise<OAuthSavedToken | undefined> {
    this.states[key] = { ...this.stateOf(key), busy: true, error: undefined };
    try {
      const { token, saved } = await this.host.token(project, $state.snapshot(auth), this.ws.environments.active(project), mode, key);
      this.states[key] = { token, busy: false };
      return saved;
    } catch (error) {
      this.states[key] = { token: null, busy: false, error: errorText(error) };
      return undefined;
    }
  }

  // The token URL that the issuer's OpenID configuration names, or nothing (the failure is shown).
  async discover(key: string, project: Project, auth: AuthSettings): Promise<string | undefined> {
    this.states[key] = { ...this.stateOf(key), busy: true, error: undefined };
    try {
      const { tokenEndpoint } = await this.host.discover(project, $state.snapshot(auth), this.ws.environments.active(project));
      this.states[key] = { ...this.stateOf(key), busy: false };
      return tokenEndpoint;
    } catch (error) {
      this.states[key] = { ...this.stateOf(key), busy: false, error: errorText(error) };
      return undefined;
    }
  }

  // A device grant's code to the clipboard, its address (with the code when the server names one) in the browser.
  async copyDeviceCode(device: DevicePrompt): Promise<void> {
    await this.host.clipboardWrite(device.userCode).catch(() => undefined);
  }

  async openDeviceAddress(device: DevicePrompt): Promise<void> {
    await this.host.openUrl(device.verificationUriComplete ?? device.verificationUri).catch(() => undefined);
  }

  // Ends a notice's grant: the sends waiting for it end with the engine's "cancelled" text, and
  // the engine's end event takes the notice away.
  async cancelNotice(flowId: string): Promise<void> {
    await this.host.cancelFlow(flowId).catch(() => undefined);
  }

  // Stops a fetch under way (the device grant's polling); the fetch itself then reports the cancellation.
  async cancel(project: Project, auth: AuthSettings): Promise<void> {
    await this.host.cancel(project, $state.snapshot(auth), this.ws.environments.active(project)).catch(() => undefined);
  }

  async clear(key: string, project: Project, auth: AuthSettings): Promise<void> {
    try {
      await this.host.clear(project, $state.snapshot(auth), this.ws.environments.active(project));
      this.states[key] = idle();
    } catch (error) {
      this.states[key] = { ...this.stateOf(key), error: errorText(error) };
    }
  }
}

export const oauthTokens = new OAuthTokens();
