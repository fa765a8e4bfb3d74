import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { By, Key, until } from 'selenium-webdriver';
import { openProject, pressWindowKeys, shownWindows, startApp, waitForNewWindow, writeProject } from './harness.mjs';

const fixture = resolve(import.meta.dirname, '../fixtures/shop.velmora.yaml');

let app;
let projectPath;
before(async () => {
  app = await startApp();
  projectPath = writeProject(join(app.home, 'projects'), { fixture });
});
after(async () => {
  await app?.close();
});

// Without paths: start again on the projects the page itself stored as open.
async function restart(driver, openPaths) {
  const stored = await driver.executeScript("return JSON.parse(localStorage.getItem('velmora.openProjects') ?? '[]')");
  await openProject(app, openPaths ?? stored);
}

function row(driver, label) {
  return driver.wait(
    until.elementLocated(By.xpath(`//div[@data-testid='tree-row'][.//span[@data-testid='tree-label' and text()='${label}']]`)),
    10000,
  );
}

async function text(driver, testid) {
  return (await driver.wait(until.elementLocated(By.css(`[data-testid=${testid}]`)), 10000)).getText();
}

async function filter(driver, value) {
  const field = await driver.findElement(By.css('[data-testid=tree-filter]'));
  await field.clear();
  await field.sendKeys(value);
}

async function renameSelected(driver, name) {
  await driver.findElement(By.css('[data-testid=tree]')).sendKeys(Key.F2);
  const input = await driver.wait(until.elementLocated(By.css('[data-testid=tree-rename]')), 5000);
  // The field starts with the whole name selected: typing replaces it.
  await input.sendKeys(name, Key.ENTER);
}

const fire = (driver, event, payload) => driver.executeScript('return window.__velmoraEvent(arguments[0], arguments[1])', event, payload);

test('open a project, rename a request in the tree, save through the menu, reopen and see the change', async () => {
  const { driver } = app;
  await restart(driver, [projectPath]);
  assert.equal(await (await row(driver, 'Shop')).getAttribute('data-kind'), 'project');

  await filter(driver, 'Request 1');
  await (await row(driver, 'Request 1')).click();
  assert.equal(await text(driver, 'node-title'), 'Request 1');
  assert.match(await text(driver, 'node-kind'), /SOAP request/);

  await renameSelected(driver, 'Checkout');
  await driver.wait(async () => (await text(driver, 'node-title')) === 'Checkout', 5000);
  await driver.wait(until.elementLocated(By.css('[data-testid=tree-dirty]')), 5000);
  assert.equal(await driver.getTitle(), 'Shop • – Velmora');

  // Ctrl+S as a person presses it: the window's menu accelerator, through the X server.
  pressWindowKeys('Mod', 's');
  await driver.wait(until.elementLocated(By.xpath("//*[@data-testid='toast' and text()='“Shop” saved']")), 10000);
  assert.match(readFileSync(projectPath, 'utf8'), /name: Checkout\n/);
  assert.equal((await driver.findElements(By.css('[data-testid=tree-dirty]'))).length, 0);

  await restart(driver);
  await filter(driver, 'checkout');
  await (await row(driver, 'Checkout')).click();
  assert.equal(await text(driver, 'node-title'), 'Checkout');
  assert.equal(await driver.getTitle(), 'Shop – Velmora');
});

test('closing with unsaved changes asks first; Cancel keeps the window and the changes', async () => {
  const { driver } = app;
  await restart(driver, [projectPath]);
  await (await row(driver, 'Shop')).click();
  await renameSelected(driver, 'Shop renamed');
  await driver.wait(until.elementLocated(By.css('[data-testid=tree-dirty]')), 5000);

  assert.equal(await fire(driver, 'close-requested', {}), true, 'the page takes the close request');
  assert.equal(await text(driver, 'question-title'), 'Save changes to “Shop renamed”?');
  await driver.findElement(By.css('[data-testid=question-button-cancel]')).click();
  await driver.wait(async () => (await driver.findElements(By.css('[data-testid=question]'))).length === 0, 5000);
  assert.equal(await driver.getTitle(), 'Shop renamed • – Velmora');
  assert.doesNotMatch(readFileSync(projectPath, 'utf8'), /Shop renamed/);
});

test('a file that is not a project shows the reader message as an error toast and opens nothing', async () => {
  const { driver } = app;
  const broken = writeProject(join(app.home, 'projects'), { yaml: 'name: not a project\n', name: 'broken.velmora.yaml' });
  await driver.executeScript(
    `localStorage.setItem('language', '"en"');
     localStorage.setItem('velmora.openProjects', JSON.stringify(arguments[0]));
     location.reload();`,
    [broken],
  );
  const toast = await driver.wait(until.elementLocated(By.css('[data-testid=toast][data-kind=error]')), 15000);
  assert.match(await toast.getText(), /Couldn't open project: .*broken\.velmora\.yaml\n.*velmora/s);
  assert.equal((await driver.findElements(By.css('[data-testid=tree-row]'))).length, 0);
});

test('Save As from its accelerator writes the project where the desktop file dialog says and goes on there', async () => {
  const { driver } = app;
  await restart(driver, [projectPath]);
  await (await row(driver, 'Shop')).click();
  await renameSelected(driver, 'Shop elsewhere');
  await driver.wait(until.elementLocated(By.css('[data-testid=tree-dirty]')), 5000);
  const target = join(app.home, 'projects', 'elsewhere.velmora.yaml');
  const before = shownWindows();
  pressWindowKeys('Mod', 'Shift', 's');
  const dialog = await waitForNewWindow(before);
  // The name field has the focus: the whole path typed there replaces the suggested name.
  execFileSync('xdotool', ['windowfocus', '--sync', dialog, 'key', 'ctrl+a'], { timeout: 10000 });
  execFileSync('xdotool', ['type', '--delay', '20', target], { timeout: 20000 });
  execFileSync('xdotool', ['key', 'Return'], { timeout: 10000 });
  await driver.wait(() => existsSync(target), 15000);
  await driver.wait(async () => (await driver.findElements(By.css('[data-testid=tree-dirty]'))).length === 0, 10000);
  assert.match(readFileSync(target, 'utf8'), /^name: Shop elsewhere$/m);
  assert.doesNotMatch(readFileSync(projectPath, 'utf8'), /Shop elsewhere/);
  assert.equal(await driver.getTitle(), 'Shop elsewhere – Velmora');
  // The page now keeps the new place as the project's file.
  const stored = await driver.executeScript("return JSON.parse(localStorage.getItem('velmora.openProjects') ?? '[]')");
  assert.deepEqual(stored, [target]);
});
