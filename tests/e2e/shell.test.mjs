import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { callBridge, startApp } from './harness.mjs';

let app;
before(async () => {
  app = await startApp();
});
after(async () => {
  await app?.close();
});

test('clipboard text written through the shell reads back', async () => {
  const text = 'Grüße <soap:Envelope/> ✓';
  assert.deepEqual(await callBridge(app.driver, 'shell_clipboard_write', { text }), { ok: true, value: null });
  assert.deepEqual(await callBridge(app.driver, 'shell_clipboard_read', {}), { ok: true, value: text });
});

test('the application menu is installed and can be rebuilt', async () => {
  const menus = [
    {
      title: 'File',
      items: [
        { action: 'app.newProject', label: 'New project', accelerator: 'CmdOrCtrl+N' },
        { separator: true },
        { action: 'menu.quit', label: 'Exit', accelerator: 'CmdOrCtrl+Q' },
      ],
    },
    { title: 'Edit', items: [{ predefined: 'Undo' }, { predefined: 'Copy' }, { predefined: 'Hide' }] },
  ];
  assert.equal((await callBridge(app.driver, 'shell_set_menu', { menus })).ok, true);
  menus[0].title = 'Ablage';
  assert.equal((await callBridge(app.driver, 'shell_set_menu', { menus })).ok, true);
  const bad = await callBridge(app.driver, 'shell_set_menu', { menus: 'File' });
  assert.equal(bad.ok, false);
  assert.match(bad.error, /invalid args `menus`/);
});

test('the window title can be set', async () => {
  assert.deepEqual(await callBridge(app.driver, 'shell_set_title', { title: 'demo • – Velmora' }), { ok: true, value: null });
});
