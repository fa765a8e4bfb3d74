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
  let ended: ((flowId: string) => void) | undefined;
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
    onDeviceEnd: (handler) => {
      ended = handler;
      return () => undefined;
    },
    cancelFlow: vi.fn(async () => ({})),
    clipboardWrite: vi.fn(async () => undefined),
    openUrl: vi.fn(async () => undefined),
  };
  return { host, emit: (event: OAuthDeviceEvent) => device?.(event), end: (flowId: string) => ended?.(flowId), finish: () => finish?.({ token: null }) };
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

    await tokens.copyDeviceCode(tokens.stateOf('editor-1').device!);
    expect(host.clipboardWrite).toHaveBeenCalledWith('QX-42');
    await tokens.openDeviceAddress(tokens.stateOf('editor-1').device!);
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

  // A send, run or load test waits for the grant: no editor is busy, so it is a notice of its own.
  it('keeps the code of a grant no editor asked for as a notice until the engine ends it', async () => {
    const { host, emit, end } = fakeHost();
    const tokens = new OAuthTokens(host, ws);
    const prompt = { userCode: 'NT-7', verificationUri: 'https://id.example/device', expiresAt: 1 };
    emit({ flowId: 'device-1', notice: true, ...prompt });
    emit({ flowId: 'device-2', notice: true, ...prompt, userCode: 'NT-8' });
    emit({ flowId: 'device-1', notice: true, ...prompt });
    expect(tokens.notices.map((notice) => notice.flowId)).toEqual(['device-2', 'device-1']);
    expect(tokens.stateOf('device-1').device).toBeUndefined();

    await tokens.cancelNotice('device-2');
    expect(host.cancelFlow).toHaveBeenCalledWith('device-2');
    // The engine's end event, not the click, takes it away.
    expect(tokens.notices).toHaveLength(2);
    end('device-2');
    end('device-9');
    expect(tokens.notices).toEqual([{ flowId: 'device-1', ...prompt }]);
  });
});
