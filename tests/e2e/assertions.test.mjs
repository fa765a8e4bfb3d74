// The assertions panel of a request step in the real window: the step is picked in the tree, an
// assertion is added through the type picker and edited, the step runs against a local server
// and the row shows the result.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { By } from 'selenium-webdriver';
import {
  byTestId,
  clickText,
  findInTree,
  listenOnFreePort,
  openProjectCopy,
  pressKeys,
  pressWindowKeys,
  setProjectProperty,
  startApp,
  typeText,
  waitForText,
} from './harness.mjs';

const fixture = join(dirname(fileURLToPath(import.meta.url)), '../fixtures/testing/assertions.velmora.yaml');

const answer =
  '<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>' +
  '<o:GetOrderResponse xmlns:o="urn:orders"><o:state>shipped</o:state></o:GetOrderResponse></soap:Body></soap:Envelope>';

let app;
let server;
let base;

before(async () => {
  server = createServer((request, response) => {
    request.resume();
    request.on('end', () => {
      response.writeHead(200, { 'Content-Type': 'text/xml;charset=UTF-8' });
      response.end(answer);
    });
  });
  base = `http://127.0.0.1:${await listenOnFreePort(server)}`;
  app = await startApp();
});

after(async () => {
  await app?.close();
  server?.close();
});

// The texts of every element with that test id, in page order.
const textsOf = (driver, id) =>
  driver.executeScript(`return [...document.querySelectorAll('[data-testid=${id}]')].map((e) => e.textContent.trim())`);

async function waitForTexts(driver, id, wanted, timeoutMs = 10000) {
  let last = [];
  await driver
    .wait(async () => {
      last = await textsOf(driver, id);
      return JSON.stringify(last) === JSON.stringify(wanted);
    }, timeoutMs)
    .catch(() => assert.fail(`${id} shows ${JSON.stringify(last)}, not ${JSON.stringify(wanted)}`));
}

// Every test starts from the project as it is on disk, with the local server's address as its
// host and the step "Get order 7" open.
async function freshStep(driver) {
  await openProjectCopy(app, { fixture });
  // The endpoint is ${#Project#host}/orders: the host goes into the project overview.
  await setProjectProperty(driver, 'Checked orders', base);
  await findInTree(driver, 'Get order 7');
  await byTestId(driver, 'step-view');
}

test('an assertion added through the type picker is listed, edited, and passes on the step run', async () => {
  const { driver } = app;
  await freshStep(driver);

  await clickText(driver, 'Assertions (0)', { selector: '[role=tab]' });
  await waitForText(driver, 'No assertions yet.');

  await clickText(driver, 'Add assertion', { selector: 'button' });
  // The type menu lies over the panel, inside the window: the entries can be pointed at.
  const reachable = await driver.executeScript(`
    const menu = document.querySelector('[role=menu]');
    const box = menu.getBoundingClientRect();
    const inWindow = box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth;
    const items = [...menu.querySelectorAll('[role=menuitem]')];
    const shown = items.filter((item) => {
      const r = item.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return hit && item.contains(hit);
    });
    return { inWindow, items: items.length, shown: shown.length };`);
  assert.equal(reachable.inWindow, true);
  assert.ok(reachable.items >= 10, `${reachable.items} types`);
  assert.ok(reachable.shown >= Math.min(reachable.items, 10), `${reachable.shown} of ${reachable.items} types can be pointed at`);
  await clickText(driver, 'Contains', { selector: '[role=menuitem]' });
  await waitForTexts(driver, 'assertion-type', ['Contains']);
  assert.equal(await (await byTestId(driver, 'assertion-name')).getAttribute('value'), 'Contains');
  await waitForText(driver, 'Assertions (1)');

  // The new assertion's settings are open: type the text to look for, then rename it.
  await (await byTestId(driver, 'assertion-token')).click();
  await typeText(driver, 'shipped');
  const name = await byTestId(driver, 'assertion-name');
  await name.click();
  await pressKeys(driver, 'End');
  await typeText(driver, ' state');

  await clickText(driver, 'Add assertion', { selector: 'button' });
  await clickText(driver, 'Valid HTTP Status', { selector: '[role=menuitem]' });
  await waitForTexts(driver, 'assertion-type', ['Contains', 'Valid HTTP Status']);
  await waitForText(driver, 'Assertions (2)');

  // Run the step (Mod+Enter in the body) and read the results under the rows.
  await clickText(driver, 'Body', { selector: '[role=tab]' });
  await (await driver.findElement(By.css('[data-testid=body-editor] .cm-content'))).click();
  await pressKeys(driver, 'Mod', 'Enter');
  await clickText(driver, /^Assertions \(\d/, { selector: '[role=tab]' });
  await waitForTexts(driver, 'assertion-message', ['“shipped” found', 'Status 200'], 20000);
  const statuses = await driver.executeScript(
    "return [...document.querySelectorAll('[data-testid=assertion-status]')].map((e) => e.dataset.status)",
  );
  assert.deepEqual(statuses, ['passed', 'passed']);
  const names = await driver.executeScript(
    "return [...document.querySelectorAll('[data-testid=assertion-name]')].map((e) => e.value)",
  );
  assert.deepEqual(names, ['Contains state', 'Valid HTTP Status']);

  // Disabled, the first one is skipped and its message goes away.
  await clickText(driver, 'Disable', { selector: '[data-testid=assertion-toggle]' });
  await waitForTexts(driver, 'assertion-message', ['Status 200']);
  await waitForText(driver, 'Enable');
});

const chooseEnvironment = async (driver, name) =>
  (await driver.findElement(By.xpath(`//select[@data-testid='environment-chooser']/option[normalize-space()='${name}']`))).click();

test("a step run from its own view is the tree's run; the panel shows the last run's results in the language shown", async () => {
  const { driver } = app;
  await freshStep(driver);
  await clickText(driver, 'Assertions (0)', { selector: '[role=tab]' });
  await clickText(driver, 'Add assertion', { selector: 'button' });
  await clickText(driver, 'Valid HTTP Status', { selector: '[role=menuitem]' });
  await waitForTexts(driver, 'assertion-type', ['Valid HTTP Status']);

  // "want" is "nothing" in the project and "shipped" in the environment Staging.
  await clickText(driver, 'Add assertion', { selector: 'button' });
  await clickText(driver, 'Contains', { selector: '[role=menuitem]' });
  const tokens = await driver.findElements(By.css('[data-testid=assertion-token]'));
  await tokens.at(-1).click();
  await typeText(driver, '${#Project#want}');
  await chooseEnvironment(driver, 'Staging');

  await clickText(driver, 'Run', { selector: '[data-testid=send]' });
  await waitForTexts(driver, 'assertion-message', ['Status 200', '“shipped” found'], 20000);
  await waitForText(driver, 'Assertions (2)');

  // Without the environment the whole case runs from its view; back at the step, the panel
  // shows that run's results and the badge counts its failure.
  await chooseEnvironment(driver, 'No environment');
  await clickText(driver, 'Shipping', { selector: '[data-testid=tree-row] *' });
  await clickText(driver, 'Run', { selector: '[data-testid=case-run]' });
  await waitForText(driver, '1 failed');
  await clickText(driver, 'Get order 7', { selector: '[data-testid=tree-row] *' });
  await clickText(driver, 'Assertions (1 ✕)', { selector: '[role=tab]' });
  await waitForTexts(driver, 'assertion-message', ['Status 200', '“nothing” not found']);

  // In German the same results read in German.
  pressWindowKeys('Mod', ',');
  await (await byTestId(driver, 'settings-language')).sendKeys('Deutsch');
  await waitForText(driver, 'Einstellungen');
  await pressKeys(driver, 'Escape');
  await waitForTexts(driver, 'assertion-message', ['Status 200', '„nothing“ nicht gefunden']);
  await waitForText(driver, 'Assertions (1 ✕)');
});
