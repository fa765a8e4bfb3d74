import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { execFileSync } from 'node:child_process';
import { By } from 'selenium-webdriver';
import { callBridge, pressWindowKeys, startApp } from './harness.mjs';

// The title the window manager sees, read from the X server.
function windowTitle() {
  const id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', 'Velmora'], { timeout: 10000 }).toString().trim().split('\n')[0];
  return execFileSync('xdotool', ['getwindowname', id], { timeout: 10000 }).toString().replace(/\n$/, '');
}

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

const projectRows = (driver) => driver.findElements(By.css('[data-testid=tree-row][data-kind=project]'));

async function waitForProjects(driver, count) {
  await driver.wait(async () => (await projectRows(driver)).length >= count, 10000);
  assert.equal((await projectRows(driver)).length, count);
}

test('the application menu is installed, its shortcuts reach the page, and a rebuild replaces them', async () => {
  const { driver } = app;
  const menus = (accelerator) => [
    {
      title: 'File',
      items: [
        { action: 'newProject', label: 'New project', accelerator },
        { separator: true },
        { action: 'quit', label: 'Exit' },
      ],
    },
    { title: 'Edit', items: [{ predefined: 'Undo' }, { predefined: 'Copy' }, { predefined: 'Hide' }] },
  ];
  assert.deepEqual(await callBridge(driver, 'shell_set_menu', { menus: menus('CmdOrCtrl+N') }), { ok: true, value: null });
  pressWindowKeys('Mod', 'n');
  await waitForProjects(driver, 1);

  // Ctrl+N goes first; by the time Ctrl+J's project shows, a leftover Ctrl+N would have made one too.
  const moved = menus('CmdOrCtrl+J');
  moved[0].title = 'Ablage';
  assert.deepEqual(await callBridge(driver, 'shell_set_menu', { menus: moved }), { ok: true, value: null });
  pressWindowKeys('Mod', 'n');
  pressWindowKeys('Mod', 'j');
  await waitForProjects(driver, 2);

  const bad = await callBridge(driver, 'shell_set_menu', { menus: 'File' });
  assert.equal(bad.ok, false);
  assert.match(bad.error, /invalid args `menus`/);
});

test('the window title set through the shell is the title of the desktop window', async () => {
  for (const title of ['demo • – Velmora', 'Grüße „Shop“ – Velmora', 'Velmora']) {
    assert.deepEqual(await callBridge(app.driver, 'shell_set_title', { title }), { ok: true, value: null });
    await app.driver.wait(() => windowTitle() === title, 5000).catch(() => assert.equal(windowTitle(), title));
  }
});
