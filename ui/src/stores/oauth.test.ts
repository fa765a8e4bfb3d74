import { describe, expect, it, vi } from 'vitest';
import type { OAuthDeviceEvent } from '../bridge/host';
import type { AuthSettings, Project } from '../model/records';
import { OAuthTokens, type OAuthHost } from './oauth.svelte';
import type { Workspace } from './workspace.svelte';

const project = { id: 'p', name: 'P' } as Project;
const auth: AuthSettings = { type: 'oauth2', oauth2: { grant: 'deviceCode' } };
const ws = { environments: { active: () => undefined } } as unknown as Workspace;

function fakeHost() {
  let device: ((event: OAuthDeviceEvent) => void) | undefined;
  let finish: ((value: { token: null }) => void) | undefined;
  const host: OAuthHost = {
    token: vi.fn(() => new Promise<{ token: null }>((resolve) => (finish = resolve))),
    clear: vi.fn(async () => ({})),
    cancel: vi.fn(async () => ({})),
    discover: vi.fn(async () => ({ tokenEndpoint: '' })),
    onDevice: (handler) => {
      device = handler;
      return () => undefined;
    },
    clipboardWrite: vi.fn(async () => undefined),
    openUrl: vi.fn(async () => undefined),
  };
  return { host, emit: (event: OAuthDeviceEvent) => device?.(event), finish: () => finish?.({ token: null }) };
}

describe('OAuth 2.0 tokens in the editor', () => {
  it("shows a device grant's code to the editor that started it until the fetch ends", async () => {
    const { host, emit, finish } = fakeHost();
    const tokens = new OAuthTokens(host, ws);
    const fetching = tokens.fetch('editor-1', project, auth);
    expect(host.token).toHaveBeenCalledWith(project, auth, undefined, 'renew', 'editor-1');
    const prompt = { userCode: 'QX-42', verificationUri: 'https://id.example/device', verificationUriComplete: 'https://id.example/device?c=QX-42', expiresAt: 1 };
    emit({ flowId: 'editor-2', ...prompt });
    expect(tokens.stateOf('editor-2').device).toBeUndefined();
    emit({ flowId: 'editor-1', ...prompt });
    expect(tokens.stateOf('editor-1').device).toEqual(prompt);

    await tokens.copyDeviceCode('editor-1');
    expect(host.clipboardWrite).toHaveBeenCalledWith('QX-42');
    await tokens.openDeviceAddress('editor-1');
    expect(host.openUrl).toHaveBeenCalledWith('https://id.example/device?c=QX-42');

    finish();
    await fetching;
    expect(tokens.stateOf('editor-1')).toEqual({ token: null, busy: false });
    // A late event for an editor that no longer waits shows nothing.
    emit({ flowId: 'editor-1', ...prompt });
    expect(tokens.stateOf('editor-1').device).toBeUndefined();
  });

  it('shows the code when saving into the project has to run the device grant first', async () => {
    const { host, emit, finish } = fakeHost();
    const tokens = new OAuthTokens(host, ws);
    const saving = tokens.save('editor-1', project, auth);
    expect(host.token).toHaveBeenCalledWith(project, auth, undefined, 'save', 'editor-1');
    const prompt = { userCode: 'QX-43', verificationUri: 'https://id.example/device', expiresAt: 1 };
    emit({ flowId: 'editor-1', ...prompt });
    expect(tokens.stateOf('editor-1').device).toEqual(prompt);
    finish();
    await saving;
    expect(tokens.stateOf('editor-1')).toEqual({ token: null, busy: false });
  });
});
