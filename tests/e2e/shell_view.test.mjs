import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join, resolve } from 'node:path';
import { after, before, beforeEach, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import {
  callBridge,
  clickText,
  crumbLabels,
  openWindowPopup,
  pressKeys,
  pressWindowKeys,
  quickOpen as openQuickly,
  reloadInLanguage,
  reloadPage,
  startApp,
  tabLabels,
  takePorts,
  typeText,
  waitForText,
  writeProject,
} from './harness.mjs';

const shop = resolve(import.meta.dirname, '../fixtures/shop.velmora.yaml');

let app;
before(async () => {
  app = await startApp();
  await app.driver.wait(until.elementLocated(By.css('[data-testid=brand]')), 15000);
});

// Every test starts with the shop project alone, no tabs, and the page's settings as on a new
// profile, whatever ran before it.
beforeEach(async () => {
  const { driver } = app;
  await driver.actions().clear();
  // A copy as the file has it: the repository's own stays as it is.
  const project = writeProject(join(app.home, 'projects'), { fixture: shop });
  await reloadPage(
    driver,
    `for (const key of Object.keys(localStorage)) if (key.startsWith('velmora.')) localStorage.removeItem(key);
     localStorage.setItem('language', '"en"');
     localStorage.setItem('velmora.openProjects', JSON.stringify(arguments[0]))`,
    [[project]],
  );
  await driver.wait(until.elementLocated(By.css('[data-testid=tree-row][data-kind=project]')), 30000);
});
after(async () => {
  await app?.close();
});

// The window's height as the X server sees it.
function windowHeight() {
  const id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', 'Velmora'], { timeout: 10000 }).toString().trim().split('\n')[0];
  const geometry = execFileSync('xdotool', ['getwindowgeometry', id], { timeout: 10000 }).toString();
  return Number(/Geometry: \d+x(\d+)/.exec(geometry)[1]);
}

const projectRows = (driver) => driver.findElements(By.css('[data-testid=tree-row][data-kind=project]'));

test('the menu bar shows above the page and F10 opens its File menu, whose first entry makes a project', async () => {
  const { driver } = app;
  const pageHeight = await driver.executeScript('return window.innerHeight');
  assert.ok(windowHeight() - pageHeight >= 15, `window ${windowHeight()} px, page ${pageHeight} px: no menu bar`);
  const before = (await projectRows(driver)).length;
  await openWindowPopup('F10');
  pressWindowKeys('Down');
  pressWindowKeys('Enter');
  await driver.wait(async () => (await projectRows(driver)).length === before + 1, 10000);
});

const currentCrumb = async (driver) => (await crumbLabels(driver)).at(-1);

// Quick open with the focus in the tree's filter first, as after a click into the sidebar.
async function quickOpen(driver, query) {
  await driver.findElement(By.css('[data-testid=tree-filter]')).click();
  await openQuickly(driver, query);
}

async function tabMenu(driver, label, entry) {
  const at = (await tabLabels(driver)).indexOf(label);
  assert.ok(at >= 0, `no tab ${label}`);
  const tab = (await driver.findElements(By.css('[data-testid=tab]')))[at];
  await driver.actions({ async: true }).contextClick(tab).perform();
  await clickText(driver, entry, { selector: '[data-testid=menu-top] *' });
}

test('quick open finds a request by part of its name, opens it in a tab, and history and tabs move back and forth', async () => {
  const { driver } = app;
  await quickOpen(driver, 'lst pets');
  await driver.wait(async () => (await crumbLabels(driver)).join(' / ') === 'Shop / Pets / /pets / GET / List pets', 5000);
  await quickOpen(driver, 'getorder req');
  await driver.wait(async () => (await currentCrumb(driver)) === 'Request 1', 5000);
  assert.deepEqual((await tabLabels(driver)).slice(-2), ['GET List pets', 'Request 1']);

  await driver.findElement(By.css('[data-testid=history-back]')).click();
  await driver.wait(async () => (await currentCrumb(driver)) === 'List pets', 5000);
  await driver.findElement(By.css('[data-testid=history-forward]')).click();
  await driver.wait(async () => (await currentCrumb(driver)) === 'Request 1', 5000);
  assert.equal(await driver.findElement(By.css('[data-testid=history-forward]')).isEnabled(), false);

  await driver.findElement(By.css('[data-testid=tree-filter]')).click();
  await pressKeys(driver, 'Control', 'Shift', 'Tab');
  await driver.wait(async () => (await currentCrumb(driver)) === 'List pets', 5000);

  // Pinning puts the tab first; closing the selected tab selects the one now in its place.
  await tabMenu(driver, 'Request 1', 'Pin');
  assert.equal((await tabLabels(driver))[0], 'Request 1');
  assert.deepEqual(await tabLabels(driver), ['Request 1', 'GET List pets']);
  await tabMenu(driver, 'GET List pets', 'Close tab');
  assert.deepEqual(await tabLabels(driver), ['Request 1']);
  // The closed tab was the last: the one now last is selected.
  await driver.wait(async () => (await currentCrumb(driver)) === 'Request 1', 5000);

  // "Close all tabs" keeps the pinned one and selects it.
  await tabMenu(driver, 'Request 1', 'Close all tabs');
  assert.deepEqual(await tabLabels(driver), ['Request 1']);
  await driver.wait(async () => (await currentCrumb(driver)) === 'Request 1', 5000);
});

// A right click through the X server: the driver's own releases the left button, which clicks.
async function rightClick(driver, element) {
  const { x, y, width, height } = await element.getRect();
  // The page sits below the window's menu bar.
  const top = windowHeight() - (await driver.executeScript('return window.innerHeight'));
  const id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', 'Velmora'], { timeout: 10000 }).toString().trim().split('\n')[0];
  const at = [String(Math.round(x + width / 2)), String(Math.round(top + y + height / 2))];
  execFileSync('xdotool', ['mousemove', '--window', id, ...at, 'click', '3'], { timeout: 10000 });
}

// The entries of the open context menu, as shown.
const menuLabels = (driver) =>
  driver.executeScript(`return [...document.querySelectorAll('[data-testid=menu-top] [role=menuitem]')].map((item) => item.innerText.trim())`);

test('the collapsed sidebar is a rail whose project button opens a menu of the project’s children; rail, crumbs and tab renaming work while collapsed', async () => {
  const { driver } = app;
  // A request in a tab, for its tab menu below.
  await quickOpen(driver, 'getorder req');
  await driver.wait(async () => (await tabLabels(driver)).includes('Request 1'), 5000);
  await driver.findElement(By.css('[data-testid=sidebar-collapse]')).click();
  const shop = await clickText(driver, 'S', { selector: '[data-testid=rail-project]' });
  await driver.actions({ async: true }).move({ origin: shop }).perform();
  await clickText(driver, 'Pets', { selector: '[data-testid=menu-top] *' });
  await driver.wait(async () => (await crumbLabels(driver)).join(' / ') === 'Shop / Pets', 5000);

  // The rail's project button and a crumb offer the node's context menu (no renaming outside the tree).
  await rightClick(driver, shop);
  await driver.wait(async () => (await menuLabels(driver)).includes('Import WSDL / OpenAPI …'), 5000);
  assert.equal((await menuLabels(driver))[0], 'New REST request …');
  await pressKeys(driver, 'Escape');
  await rightClick(driver, await driver.findElement(By.css('[data-testid=crumb].current')));
  await driver.wait(async () => (await menuLabels(driver)).includes('Create mock service'), 5000);
  assert.equal((await menuLabels(driver))[0], 'New REST request …');
  await pressKeys(driver, 'Escape');

  // Renaming from a tab's menu opens the collapsed sidebar and the name field in the tree.
  await tabMenu(driver, 'Request 1', 'Rename');
  const field = await driver.wait(until.elementLocated(By.css('[data-testid=tree-rename]')), 5000);
  assert.equal(await field.getAttribute('value'), 'Request 1');
  await pressKeys(driver, 'Escape');
  await driver.wait(async () => (await driver.findElements(By.css('[data-testid=tree-rename]'))).length === 0, 5000);
});

test('F2 on a node without a row leaves the tree keys working; a REST service row offers a new REST request at its endpoint', async () => {
  const { driver } = app;
  await quickOpen(driver, 'lst pets');
  await driver.wait(async () => (await crumbLabels(driver)).join(' / ') === 'Shop / Pets / /pets / GET / List pets', 5000);
  const method = await clickText(driver, 'GET', { selector: '[data-testid=crumb] span' });
  await pressKeys(driver, 'Escape');
  await driver.actions({ async: true }).doubleClick(method).perform();
  await driver.wait(async () => (await currentCrumb(driver)) === 'GET', 5000);
  await pressKeys(driver, 'Mod', '1');
  await pressKeys(driver, 'F2');
  await pressKeys(driver, 'ArrowDown');
  await driver.wait(async () => (await crumbLabels(driver)).join(' / ') === 'Shop', 5000);
  assert.equal((await driver.findElements(By.css('[data-testid=tree-rename]'))).length, 0);

  const service = await driver.findElement(By.css('[data-testid=tree-row][data-kind=restService]'));
  await driver.actions({ async: true }).move({ origin: service }).perform();
  await service.findElement(By.css('[data-testid=tree-button-new-rest]')).click();
  const address = await driver.wait(until.elementLocated(By.css('[data-testid=rest-new-address]')), 5000);
  await driver.wait(async () => (await address.getAttribute('value')) === 'http://localhost:8089', 5000);
  await pressKeys(driver, 'Escape');
  await driver.wait(async () => (await driver.findElements(By.css('[data-testid=rest-new-dialog]'))).length === 0, 5000);
});

test("the title bar's quick-open button starts with the text selected in a field", async () => {
  const { driver } = app;
  const field = await driver.findElement(By.css('[data-testid=tree-filter]'));
  await field.click();
  await typeText(driver, 'order');
  await pressKeys(driver, 'Mod', 'a');
  await driver.findElement(By.css('[data-testid=quick-open]')).click();
  const input = await driver.wait(until.elementLocated(By.css('[data-testid=quick-input]')), 5000);
  assert.equal(await input.getAttribute('value'), 'order');
  await pressKeys(driver, 'Escape');
  await driver.wait(async () => (await driver.findElements(By.css('[data-testid=quick-input]'))).length === 0, 5000);
  await field.clear();
});

test('settings from Ctrl+, switch the language at once in the page and the engine, and hide the tabs', async () => {
  const { driver } = app;
  pressWindowKeys('Mod', ',');
  await waitForText(driver, 'Settings');
  assert.match(
    await driver.findElement(By.css('[data-testid=settings-updates]')).getText(),
    /cannot update itself/,
    'the default build has no updates',
  );
  // Typing on the focused choice picks the matching language, as on a keyboard.
  await driver.findElement(By.css('[data-testid=settings-language]')).sendKeys('Deutsch');
  await waitForText(driver, 'Einstellungen');
  await waitForText(driver, 'Tabs über dem Editor');
  // The engine answers in the new language too.
  const info = await callBridge(driver, 'app_info', {});
  assert.equal(info.value.language, 'de');

  await driver.findElement(By.css('[data-testid=settings-tabs]')).click();
  await pressKeys(driver, 'Escape');
  await driver.wait(async () => (await driver.findElements(By.css('[data-testid=settings-dialog]'))).length === 0, 5000);
  assert.equal((await driver.findElements(By.css('[data-testid=tab-strip]'))).length, 0);
  await waitForText(driver, 'Engine Velmora 1.1.0 antwortet.');
});

test('"Open example" on the welcome page opens the example with its mocks running: its request answers offline, also when its ports are taken', async () => {
  // As by another window running the example: its mocks move to free ports, its requests follow.
  const taken = await takePorts([18471, 18472]);
  const other = await startApp();
  try {
    const { driver } = other;
    // Wait for the new page: a button found on the old one vanishes under the click.
    await reloadInLanguage(driver);
    await clickText(driver, 'Open example', { selector: 'button', timeoutMs: 15000 });
    await driver.wait(until.elementLocated(By.css('[data-testid=tree-row][data-kind=project]')), 10000);
    await waitForText(driver, 'Example');
    await quickOpen(driver, 'pet store list');
    await driver.wait(async () => (await crumbLabels(driver)).join(' / ') === 'Example / Pet store / /pets / GET / List pets', 5000);
    await clickText(driver, /Send/, { selector: '[data-testid=send]' });
    await waitForText(driver, '"Rex"', 15000);
    await quickOpen(driver, 'pet store mock');
    await waitForText(driver, 'Running at');
    const url = await driver.findElement(By.css('[data-testid=mock-url]')).getText();
    assert.match(url, /^http:\/\/localhost:\d+\/example$/);
    assert.notEqual(url, 'http://localhost:18472/example');
  } finally {
    await other.close();
    await taken.close();
  }
});
