// Closing the window with unsaved changes, as a person does: Alt+F4 to the window manager, which
// asks the app to close; the app's question offers each choice, and each does what it says.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { clickText, crumbLabels, findInTree, openProjectCopy, pressKeys, startApp, typeText, waitForText } from './harness.mjs';

const fixture = resolve(import.meta.dirname, '../fixtures/shop.velmora.yaml');

// A window manager on the test display: it owns Alt+F4 and sends the window its close request.
let windowManager;
const managed = () => {
  try {
    return /window id #/.test(execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { timeout: 5000 }).toString());
  } catch {
    return false;
  }
};
before(async () => {
  windowManager = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
  const deadline = Date.now() + 15000;
  while (!managed()) {
    if (Date.now() > deadline || windowManager.exitCode !== null) throw new Error('openbox did not start');
    await new Promise((r) => setTimeout(r, 50));
  }
});
after(() => {
  windowManager?.kill();
});

// On a copy of the shop project, "Request 1" renamed in the tree and left unsaved.
async function renameUnsaved(app) {
  const path = await openProjectCopy(app, { fixture });
  const { driver } = app;
  await findInTree(driver, 'Request 1');
  await pressKeys(driver, 'F2');
  await driver.wait(until.elementLocated(By.css('[data-testid=tree-rename]')), 5000);
  await typeText(driver, 'Checkout');
  await pressKeys(driver, 'Enter');
  await driver.wait(async () => (await crumbLabels(driver)).join(' / ') === 'Shop / OrderBinding / GetOrder / Checkout', 5000);
  await driver.wait(async () => (await driver.getTitle()) === 'Shop • – Velmora', 5000);
  return { path, original: readFileSync(fixture, 'utf8') };
}

function appWindow() {
  const found = execFileSync('xdotool', ['search', '--onlyvisible', '--name', 'Velmora'], { timeout: 10000 }).toString().trim().split('\n');
  return found[0];
}

// A window manager that has only just started may not have taken the window or its keys yet
// (seen on a busy machine): like a person, press again when nothing happened.
async function pressAltF4UntilAsked(driver) {
  for (let attempt = 1; ; attempt++) {
    execFileSync('xdotool', ['windowactivate', '--sync', appWindow()], { timeout: 10000 });
    execFileSync('xdotool', ['key', '--clearmodifiers', 'alt+F4'], { timeout: 10000 });
    try {
      return await driver.wait(until.elementLocated(By.css('[data-testid=question]')), 5000);
    } catch (error) {
      if (error.name !== 'TimeoutError' || attempt === 3) throw error;
    }
  }
}

// Alt+F4 on the app's window, then the question with its three choices, read as shown.
async function closeByWindowManager(driver) {
  const question = await pressAltF4UntilAsked(driver);
  assert.equal(await (await question.findElement(By.css('[data-testid=question-title]'))).getText(), 'Save changes to “Shop”?');
  await waitForText(driver, "Your changes will be lost if you don't save them.");
  const buttons = await question.findElements(By.css('button'));
  const labels = (await Promise.all(buttons.map((b) => b.getText()))).map((t) => t.trim()).filter(Boolean);
  assert.deepEqual(labels, ['Save', "Don't save", 'Cancel']);
}

// Clicks a choice that ends the app: the driver's answer to the click may never come.
async function clickToQuit(driver, label) {
  await clickText(driver, label, { selector: '[data-testid=question] button' }).catch((error) => {
    if (error.name !== 'WebDriverError') throw error;
  });
}

async function waitUntilGone(pids) {
  const deadline = Date.now() + 15000;
  while (pids.some((pid) => existsSync(`/proc/${pid}`))) {
    if (Date.now() > deadline) assert.fail('the app did not quit');
    await new Promise((r) => setTimeout(r, 50));
  }
}

test('Cancel keeps the window open with the changes unsaved', async () => {
  const app = await startApp();
  try {
    const { path, original } = await renameUnsaved(app);
    const { driver } = app;
    await closeByWindowManager(driver);
    await clickText(driver, 'Cancel', { selector: '[data-testid=question] button' });
    await driver.wait(async () => (await driver.findElements(By.css('[data-testid=question]'))).length === 0, 5000);
    assert.equal(await driver.getTitle(), 'Shop • – Velmora');
    assert.ok(appWindow(), 'the window is still there');
    assert.ok(app.processes().length > 0);
    assert.deepEqual(await crumbLabels(driver), ['Shop', 'OrderBinding', 'GetOrder', 'Checkout']);
    assert.equal(readFileSync(path, 'utf8'), original);
  } finally {
    await app.close();
  }
});

test("Don't save quits and leaves the file as it was", async () => {
  const app = await startApp();
  try {
    const { path, original } = await renameUnsaved(app);
    const pids = app.processes();
    await closeByWindowManager(app.driver);
    await clickToQuit(app.driver, "Don't save");
    await waitUntilGone(pids);
    assert.equal(readFileSync(path, 'utf8'), original);
  } finally {
    await app.close();
  }
});

test('Save writes the change and quits', async () => {
  const app = await startApp();
  try {
    const { path } = await renameUnsaved(app);
    const pids = app.processes();
    await closeByWindowManager(app.driver);
    await clickToQuit(app.driver, 'Save');
    await waitUntilGone(pids);
    const saved = readFileSync(path, 'utf8');
    assert.match(saved, /\n {12}name: Checkout\n/);
    assert.doesNotMatch(saved, /name: Request 1\n/);
  } finally {
    await app.close();
  }
});
