// OAuth 2.0 tokens as the authentication editor shows them: per editor (a key of the caller's
// choosing) what the engine's cache holds for the record, and the last failure. The engine keeps
// the tokens; the page only ever sees their type, scopes, expiry and unverified claims.
import * as hostBindings from '../bridge/host';
import type { OAuthSavedToken, OAuthTokenInfo, TokenMode } from '../bridge/host';
import type { AuthSettings, Project } from '../model/records';
import { errorText } from './ui.svelte';
import { workspace as defaultWorkspace, type Workspace } from './workspace.svelte';

export interface OAuthHost {
  token(project: Project, auth: AuthSettings, environmentId: string | undefined, mode: TokenMode): Promise<{ token: OAuthTokenInfo | null; saved?: OAuthSavedToken }>;
  clear(project: Project, auth: AuthSettings, environmentId: string | undefined): Promise<unknown>;
  discover(project: Project, auth: AuthSettings, environmentId: string | undefined): Promise<{ tokenEndpoint: string }>;
}

export interface TokenState {
  token: OAuthTokenInfo | null;
  busy: boolean;
  error?: string;
}

const idle = (): TokenState => ({ token: null, busy: false });

export class OAuthTokens {
  states = $state<Record<string, TokenState>>({});

  constructor(
    private readonly host: OAuthHost = { token: hostBindings.oauthToken, clear: hostBindings.oauthTokenClear, discover: hostBindings.oauthDiscover },
    private readonly ws: Workspace = defaultWorkspace,
  ) {}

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
    this.states[key] = { ...this.stateOf(key), busy: true, error: undefined };
    try {
      const { token } = await this.host.token(project, $state.snapshot(auth), this.ws.environments.active(project), 'renew');
      this.states[key] = { token, busy: false };
    } catch (error) {
      this.states[key] = { token: null, busy: false, error: errorText(error) };
    }
  }

  // "Save token in project": the current token (fetched when there is none) as the record's
  // fields; the caller writes them into the record.
  async save(key: string, project: Project, auth: AuthSettings): Promise<OAuthSavedToken | undefined> {
    this.states[key] = { ...this.stateOf(key), busy: true, error: undefined };
    try {
      const { token, saved } = await this.host.token(project, $state.snapshot(auth), this.ws.environments.active(project), 'save');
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
