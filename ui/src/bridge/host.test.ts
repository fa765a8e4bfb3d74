import { describe, expect, it, vi } from 'vitest';
import { i18n } from '../i18n/i18n.svelte';
import { sampleProject } from '../model/fixtures.test-util';
import { HostBinding } from './host';
import type { BridgeWindow, IdeBridge } from './ide';

i18n.setLanguage('en');

function desktop(answer: (message: { cmd: string; args: Record<string, unknown> }) => Promise<unknown>): BridgeWindow {
  return { webkit: { messageHandlers: { velmora: { postMessage: answer } } }, navigator: { userAgent: 'X11; Linux' } };
}

function ide(call: IdeBridge['call'], on: IdeBridge['on'] = () => () => {}): BridgeWindow {
  return { __velmoraIde: { call, on } };
}

describe('HostBinding.invoke', () => {
  it('posts {cmd, args} to the shell and resolves with the result', async () => {
    const post = vi.fn(async () => JSON.stringify({ port: 8088 }));
    const binding = new HostBinding(desktop(post));
    await expect(binding.invoke('mock_start', { mockId: 'm', port: 0, public: false })).resolves.toEqual({ port: 8088 });
    expect(post).toHaveBeenCalledWith({ cmd: 'mock_start', args: { mockId: 'm', port: 0, public: false } });
  });

  it('sends the same argument object to the IDE bridge', async () => {
    const call = vi.fn(async () => 4711);
    const binding = new HostBinding(ide(call));
    const args = { mockId: 'm', port: 4711, public: true };
    await binding.invoke('mock_start', args);
    expect(call).toHaveBeenCalledWith('mock_start', args);
  });

  it('adds certificate advice to text and Error rejections, passes other reasons unchanged', async () => {
    const text = 'Verbindung fehlgeschlagen: x\n  → invalid peer certificate: Expired';
    const advised = [
      "The server certificate has expired or is not valid yet. Check the computer's date and time - otherwise the server needs a new certificate.",
      '',
      'Technical message:',
      text,
    ].join('\n');
    await expect(new HostBinding(desktop(() => Promise.reject(text))).invoke('run_cancel')).rejects.toBe(advised);
    await expect(new HostBinding(desktop(() => Promise.reject(new Error(text)))).invoke('run_cancel')).rejects.toThrow(advised);
    const record = { code: 7 };
    await expect(new HostBinding(ide(() => Promise.reject(record))).invoke('run_cancel')).rejects.toBe(record);
  });

  it('adds the same advice to the error a send reports inside its exchange', async () => {
    const text = 'Verbindung fehlgeschlagen: x\n  → invalid peer certificate: Expired';
    const advised = [i18n.t('error.cert.expired'), '', i18n.t('error.cert.details'), text].join('\n');
    const failed = { fault: null, unresolved: [], expansionErrors: [], error: text };
    const exchange = await new HostBinding(desktop(async () => JSON.stringify(failed))).send(sampleProject(), 'r1');
    expect(exchange.error).toBe(advised);
    const plain = { fault: null, unresolved: [], expansionErrors: [], response: { status: 200 } };
    expect(await new HostBinding(desktop(async () => plain)).send(sampleProject(), 'r1')).toEqual(plain);
  });
});

describe('bridge-only commands and events', () => {
  it('callBridge without a bridge fails with the ide.only text', async () => {
    await expect(new HostBinding(desktop(async () => null)).callBridge('open_url', { url: 'x' })).rejects.toThrow(
      'open_url: only available in the IDE plugin',
    );
  });

  it('onBridge registers with the IDE bridge and hands back its remover; without a bridge nothing listens', () => {
    const removeInIde = vi.fn();
    const on = vi.fn(() => removeInIde);
    const handler = vi.fn();
    new HostBinding(ide(vi.fn(), on)).onBridge('shortcut', handler)();
    expect(on).toHaveBeenCalledWith('shortcut', handler);
    expect(removeInIde).toHaveBeenCalledTimes(1);

    const win = desktop(async () => null);
    const remove = new HostBinding(win).onBridge('shortcut', handler);
    // A desktop event of the same name is not a bridge event: nobody takes it.
    expect(win.__velmoraEvent!('shortcut', { action: 'x' })).toBe(false);
    expect(remove()).toBeUndefined();
    expect(handler).toHaveBeenCalledTimes(0);
  });

  it('host events reach listeners as envelopes and report delivery', () => {
    const win = desktop(async () => null);
    const binding = new HostBinding(win);
    expect(win.__velmoraEvent!('mock-request', { requestId: 1 })).toBe(false);
    const seen: unknown[] = [];
    const remove = binding.onMockRequest((event) => seen.push(event));
    expect(win.__velmoraEvent!('mock-request', { requestId: 2 })).toBe(true);
    expect(seen).toEqual([{ requestId: 2 }]);
    remove();
    expect(win.__velmoraEvent!('mock-request', { requestId: 3 })).toBe(false);
  });

  it('mock requests from an IDE bridge reach the handler unwrapped', () => {
    let handler: ((payload: unknown) => void) | undefined;
    const binding = new HostBinding(ide(async () => null, (event, h) => ((handler = h), () => {})));
    const seen: unknown[] = [];
    binding.onMockRequest((event) => seen.push(event));
    handler!({ requestId: 9 });
    expect(seen).toEqual([{ requestId: 9 }]);
  });
});

describe('dialogs and clipboard', () => {
  const filters = [{ name: 'Velmora project', extensions: ['yaml', 'yml'] }];

  it('the shell answers in the desktop window; a non-text answer counts as none', async () => {
    // The desktop host answers with the result's JSON text.
    const post = vi.fn(async (message: { cmd: string }) => JSON.stringify(message.cmd === 'shell_open_dialog' ? '/p.velmora.yaml' : 42));
    const binding = new HostBinding(desktop(post));
    await expect(binding.openFileDialog(filters)).resolves.toBe('/p.velmora.yaml');
    await expect(binding.saveFileDialog('Shop.velmora.yaml', filters)).resolves.toBeNull();
    expect(post).toHaveBeenLastCalledWith({ cmd: 'shell_save_dialog', args: { defaultPath: 'Shop.velmora.yaml', filters } });
  });

  it('the IDE bridge answers when present', async () => {
    const call = vi.fn(async (command: string) => (command === 'clipboard_read' ? null : '/ide.yaml'));
    const binding = new HostBinding(ide(call));
    await expect(binding.openFileDialog(filters)).resolves.toBe('/ide.yaml');
    expect(call).toHaveBeenLastCalledWith('open_dialog', { filters });
    await binding.clipboardWrite('x');
    expect(call).toHaveBeenLastCalledWith('clipboard_write', { text: 'x' });
    await expect(binding.clipboardRead()).resolves.toBe('');
  });

  it('the shell clipboard in the desktop window', async () => {
    const post = vi.fn(async (message: { cmd: string }) => JSON.stringify(message.cmd === 'shell_clipboard_read' ? 'copied' : null));
    const binding = new HostBinding(desktop(post));
    await binding.clipboardWrite('text');
    expect(post).toHaveBeenCalledWith({ cmd: 'shell_clipboard_write', args: { text: 'text' } });
    await expect(binding.clipboardRead()).resolves.toBe('copied');
  });
});
