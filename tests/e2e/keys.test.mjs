// Keys a person presses: the window's menu shortcuts listed on the welcome page, the page's own
// shortcuts and the project tree's keys. Test names start with words, not a chord: a name pattern
// is a regular expression, where "Ctrl+I" does not match the text "Ctrl+I".
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { clickText, openProjectCopy, pressKeys, pressWindowKeys, reloadPage, startApp, typeText, waitForText } from './harness.mjs';

const fixture = resolve(import.meta.dirname, '../fixtures/shop.velmora.yaml');

// What the tree shows: each row as "label" with "*" before the selected one and "+"/"-" after an
// unfolded/folded row.
function treeRows(driver) {
  return driver.executeScript(`
    return [...document.querySelectorAll('[data-testid=tree-row]')].map((row) => {
      const open = row.getAttribute('aria-expanded');
      const label = row.querySelector('[data-testid=tree-label]')?.textContent ?? '';
      return (row.getAttribute('aria-selected') === 'true' ? '*' : '') + label + (open === 'true' ? '+' : open === 'false' ? '-' : '');
    });`);
}

async function waitForRows(driver, expected, message) {
  let seen;
  await driver
    .wait(async () => {
      seen = await treeRows(driver);
      return JSON.stringify(seen) === JSON.stringify(expected);
    }, 5000)
    .catch(() => assert.deepEqual(seen, expected, message));
}

const focusedTestId = (driver) => driver.executeScript('return document.activeElement?.dataset?.testid ?? null');

describe('the welcome page', () => {
  let app;
  before(async () => {
    app = await startApp();
    await reloadPage(app.driver, `localStorage.setItem('language', '"en"')`);
    await waitForText(app.driver, 'Welcome to Velmora', 15000);
  });
  after(async () => {
    await app?.close();
  });

  test('lists the shortcuts in this platform’s key labels', async () => {
    const keys = await app.driver.executeScript("return [...document.querySelectorAll('[data-testid=welcome] dt')].map((dt) => dt.innerText)");
    for (const line of ['Ctrl+N / Ctrl+O / Ctrl+S', 'Ctrl+I / Ctrl+Shift+N', 'Ctrl+B / Alt+1', 'Ctrl+Alt+F', 'F2']) {
      assert.ok(keys.includes(line), `${line} in ${JSON.stringify(keys)}`);
    }
  });

  test('the import dialog opens on Ctrl+I and closes on Escape', async () => {
    const { driver } = app;
    pressWindowKeys('Mod', 'i');
    await waitForText(driver, 'Import WSDL / OpenAPI');
    await driver.wait(until.elementLocated(By.css('[data-testid=import-dialog]')), 5000);
    await pressKeys(driver, 'Escape');
    await driver.wait(async () => (await driver.findElements(By.css('[data-testid=import-dialog]'))).length === 0, 5000);
  });

  test('the settings open on Ctrl+, and close on Escape', async () => {
    const { driver } = app;
    pressWindowKeys('Mod', ',');
    await waitForText(driver, 'Tabs above the editor');
    await pressKeys(driver, 'Escape');
    await driver.wait(async () => (await driver.findElements(By.css('[data-testid=settings-dialog]'))).length === 0, 5000);
  });

  test('the new REST request dialog opens on Ctrl+Shift+N and closes on Escape', async () => {
    const { driver } = app;
    pressWindowKeys('Mod', 'Shift', 'n');
    await waitForText(driver, 'Enter the full address, path parameters as');
    await pressKeys(driver, 'Escape');
    await driver.wait(async () => (await driver.findElements(By.css('[data-testid=rest-new-dialog]'))).length === 0, 5000);
  });

  test('a project created with Ctrl+N shows in the tree; Ctrl+Shift+W closes it again', async () => {
    const { driver } = app;
    pressWindowKeys('Mod', 'n');
    await driver.wait(async () => (await treeRows(driver)).some((row) => row.replace(/^\*|[+-]$/g, '') === 'New project'), 5000);
    pressWindowKeys('Mod', 'Shift', 'w');
    // Never saved, so closing asks first.
    await waitForText(driver, 'Save changes to “New project”?');
    await clickText(driver, "Don't save", { selector: 'button' });
    await driver.wait(async () => (await driver.findElements(By.css('[data-testid=tree-row]'))).length === 0, 5000);
    await waitForText(driver, 'Welcome to Velmora');
  });
});

describe('keys on an open project', () => {
  let app;
  let projectPath;
  before(async () => {
    app = await startApp();
  });
  after(async () => {
    await app?.close();
  });

  // Every test starts from the file as it is on disk, with the project row clicked.
  async function fresh() {
    projectPath = await openProjectCopy(app, { fixture }, { select: 'Shop' });
    await waitForRows(app.driver, ['*Shop+', 'OrderBinding-', 'Pets-', 'Smoke-']);
  }

  test('arrow keys walk, unfold and fold the tree', async () => {
    await fresh();
    const { driver } = app;
    const steps = [
      ['ArrowDown', ['Shop+', '*OrderBinding-', 'Pets-', 'Smoke-']],
      ['ArrowRight', ['Shop+', '*OrderBinding+', 'GetOrder-', 'Pets-', 'Smoke-']], // unfolds
      ['ArrowRight', ['Shop+', 'OrderBinding+', '*GetOrder-', 'Pets-', 'Smoke-']], // already open: next row
      ['ArrowRight', ['Shop+', 'OrderBinding+', '*GetOrder+', 'Request 1', 'Pets-', 'Smoke-']],
      ['ArrowDown', ['Shop+', 'OrderBinding+', 'GetOrder+', '*Request 1', 'Pets-', 'Smoke-']],
      ['ArrowRight', ['Shop+', 'OrderBinding+', 'GetOrder+', 'Request 1', '*Pets-', 'Smoke-']], // no children: next row
      ['ArrowUp', ['Shop+', 'OrderBinding+', 'GetOrder+', '*Request 1', 'Pets-', 'Smoke-']],
      ['ArrowLeft', ['Shop+', 'OrderBinding+', '*GetOrder+', 'Request 1', 'Pets-', 'Smoke-']], // leaf: to the parent
      ['ArrowLeft', ['Shop+', 'OrderBinding+', '*GetOrder-', 'Pets-', 'Smoke-']], // open: folds
      ['ArrowLeft', ['Shop+', '*OrderBinding+', 'GetOrder-', 'Pets-', 'Smoke-']],
      ['ArrowLeft', ['Shop+', '*OrderBinding-', 'Pets-', 'Smoke-']],
      ['ArrowUp', ['*Shop+', 'OrderBinding-', 'Pets-', 'Smoke-']],
      ['ArrowUp', ['*Shop+', 'OrderBinding-', 'Pets-', 'Smoke-']], // the first row stays
    ];
    for (const [key, rows] of steps) {
      await pressKeys(driver, key);
      await waitForRows(driver, rows, `after ${key}`);
    }
  });

  test('Enter opens the selected node in the editor area', async () => {
    await fresh();
    const { driver } = app;
    await pressKeys(driver, 'ArrowDown');
    await pressKeys(driver, 'ArrowDown');
    await pressKeys(driver, 'Enter');
    await driver.wait(async () => (await driver.findElement(By.css('[data-testid=node-title]')).getText()) === 'Pets', 5000);
  });

  test('F2 renames: Enter keeps the typed name, Escape drops it; Ctrl+S saves', async () => {
    await fresh();
    const { driver } = app;
    await pressKeys(driver, 'ArrowDown');
    await pressKeys(driver, 'F2');
    assert.equal(await focusedTestId(driver), 'tree-rename');
    await typeText(driver, 'Dropped');
    await pressKeys(driver, 'Escape');
    await waitForRows(driver, ['Shop+', '*OrderBinding-', 'Pets-', 'Smoke-'], 'Escape keeps the old name');
    assert.equal(await focusedTestId(driver), 'tree', 'the focus returns to the tree');

    await pressKeys(driver, 'F2');
    await typeText(driver, 'Orders');
    await pressKeys(driver, 'Enter');
    await waitForRows(driver, ['Shop+', '*Orders-', 'Pets-', 'Smoke-']);
    await driver.findElement(By.css('[data-testid=tree-dirty]'));

    pressWindowKeys('Mod', 's');
    await driver.wait(async () => (await driver.findElements(By.css('[data-testid=tree-dirty]'))).length === 0, 10000);
    const saved = readFileSync(projectPath, 'utf8');
    assert.match(saved, /\n {4}name: Orders\n/);
    assert.doesNotMatch(saved, /Dropped|OrderBinding\n/);
  });

  test('Delete removes a node only together with the Cmd key, and never the project', async () => {
    await fresh();
    const { driver } = app;
    const cases = [
      { select: [], keys: ['Meta', 'Delete'], rows: ['*Shop+', 'OrderBinding-', 'Pets-', 'Smoke-'], why: 'the project stays' },
      { select: ['ArrowDown', 'ArrowDown'], keys: ['Delete'], rows: ['Shop+', 'OrderBinding-', '*Pets-', 'Smoke-'], why: 'Delete alone does nothing' },
      { select: [], keys: ['Backspace'], rows: ['Shop+', 'OrderBinding-', '*Pets-', 'Smoke-'], why: 'Backspace alone does nothing' },
      { select: [], keys: ['Meta', 'Delete'], rows: ['*Shop+', 'OrderBinding-', 'Smoke-'], why: 'Cmd+Delete removes the service' },
      { select: ['ArrowDown', 'ArrowDown'], keys: ['Meta', 'Backspace'], rows: ['*Shop+', 'OrderBinding-'], why: 'Cmd+Backspace removes the suite' },
    ];
    for (const { select, keys, rows, why } of cases) {
      for (const key of select) await pressKeys(driver, key);
      await pressKeys(driver, ...keys);
      await waitForRows(driver, rows, why);
    }
    // Nothing of it is on disk until saved.
    assert.match(readFileSync(projectPath, 'utf8'), /name: Pets\n/);
  });

  test('a printable key in the tree starts filtering; Ctrl+1 and Ctrl+Alt+F move the focus', async () => {
    await fresh();
    const { driver } = app;
    await pressKeys(driver, 'p');
    assert.equal(await focusedTestId(driver), 'tree-filter');
    await typeText(driver, 'ets');
    assert.equal(await driver.findElement(By.css('[data-testid=tree-filter]')).getAttribute('value'), 'pets');
    await driver.wait(async () => (await treeRows(driver)).some((row) => row.startsWith('Pets')), 5000);

    await pressKeys(driver, 'Mod', '1');
    assert.equal(await focusedTestId(driver), 'tree');
    await pressKeys(driver, 'Mod', 'Alt', 'f');
    assert.equal(await focusedTestId(driver), 'tree-filter');
    await pressKeys(driver, 'Escape');
    assert.equal(await driver.findElement(By.css('[data-testid=tree-filter]')).getAttribute('value'), '');
    assert.equal(await focusedTestId(driver), 'tree');
  });

  test('a request pinned to the board with Ctrl+B is picked with Alt+1; Alt+F1 shows it in the folded tree', async () => {
    await fresh();
    const { driver } = app;
    for (const key of ['ArrowDown', 'ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowDown']) await pressKeys(driver, key);
    await waitForRows(driver, ['Shop+', 'OrderBinding+', 'GetOrder+', '*Request 1', 'Pets-', 'Smoke-']);
    await pressKeys(driver, 'Mod', 'b');
    const entries = () => driver.executeScript("return [...document.querySelectorAll('[data-testid=board-entry] .name')].map((e) => e.textContent)");
    await driver.wait(async () => (await entries()).length === 1, 5000);
    assert.deepEqual(await entries(), ['Request 1']);

    // Fold everything and select the project, then pick the board entry by its key.
    for (const key of ['ArrowLeft', 'ArrowLeft', 'ArrowLeft', 'ArrowLeft', 'ArrowLeft']) await pressKeys(driver, key);
    await waitForRows(driver, ['*Shop+', 'OrderBinding-', 'Pets-', 'Smoke-']);
    await pressKeys(driver, 'Alt', '1');
    await driver.wait(async () => (await driver.findElement(By.css('[data-testid=node-title]')).getText()) === 'Request 1', 5000);

    await pressKeys(driver, 'Alt', 'F1');
    await waitForRows(driver, ['Shop+', 'OrderBinding+', 'GetOrder+', '*Request 1', 'Pets-', 'Smoke-'], 'Alt+F1 unfolds the owners');
  });
});
