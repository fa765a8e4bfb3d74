// Rows of tabs wider than their place (German labels, many open tabs) at the window's default
// size: every tab takes left and right clicks over its whole height, the wheel scrolls the row,
// and Ctrl+Tab brings the tab it selects into view.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { clickText, openProject, pressKeys, startApp, turnWheel, unfold, waitForText, writeProject } from './harness.mjs';

const requestNames = Array.from({ length: 14 }, (_, i) => `Bestellung mit langem Namen ${i + 1}`);

const soapRequest = (name, i) => `
          - id: 3d7e0000-0000-4000-8000-0000000001${String(i).padStart(2, '0')}
            name: ${name}
            endpoint: http://127.0.0.1:9/orders
            body: "<a/>"`;

const projectYaml = `velmora: 1
id: 3d7e0000-0000-4000-8000-000000000001
name: Tabs
interfaces:
  - id: 3d7e0000-0000-4000-8000-000000000002
    name: Orders
    type: soap
    soapVersion: "1.1"
    endpoints: []
    operations:
      - id: 3d7e0000-0000-4000-8000-000000000003
        name: GetOrder
        soapAction: ""
        requests:${requestNames.map(soapRequest).join('')}
testSuites:
  - id: 3d7e0000-0000-4000-8000-000000000010
    name: Suite
    testCases:
      - id: 3d7e0000-0000-4000-8000-000000000011
        name: Fall
        steps:
          - id: 3d7e0000-0000-4000-8000-000000000012
            name: Schritt
            type: request
            interfaceId: 3d7e0000-0000-4000-8000-000000000002
            operationId: 3d7e0000-0000-4000-8000-000000000003
            endpoint: http://127.0.0.1:9/orders
            body: "<a/>"
            assertions: []
`;

let app;
let project;

before(async () => {
  app = await startApp();
  project = writeProject(join(app.home, 'projects'), { yaml: projectYaml, name: 'tabs.velmora.yaml' });
});

after(async () => {
  await app?.close();
});

// Where an element lies, and how far its row is scrolled.
const box = (driver, element) => driver.executeScript('const r = arguments[0].getBoundingClientRect(); return { left: r.left, right: r.right, height: r.height };', element);
const inside = (outer, inner) => inner.left >= outer.left - 1 && inner.right <= outer.right + 1;
const scrollLeft = (driver, element) => driver.executeScript('return arguments[0].scrollLeft', element);

// Turns the wheel over the row until `tab` lies inside it (a bounded number of turns).
async function wheelTo(driver, row, tab) {
  for (let turn = 0; turn < 60; turn++) {
    const [rowBox, tabBox] = [await box(driver, row), await box(driver, tab)];
    if (inside(rowBox, tabBox)) return;
    const at = await scrollLeft(driver, row);
    await turnWheel(driver, row, tabBox.left > rowBox.left);
    await driver.wait(async () => (await scrollLeft(driver, row)) !== at, 1000).catch(() => {});
  }
  assert.fail('the wheel did not bring the tab into view');
}

// A press 2 pixels above the lower edge of the element.
async function clickLow(driver, element, { right = false } = {}) {
  const { height } = await box(driver, element);
  const actions = driver.actions({ async: true }).move({ origin: element, x: 0, y: Math.floor(height / 2) - 2 });
  await (right ? actions.contextClick() : actions.click()).perform();
}

// English first, then German (the longer labels), which the next test keeps.
for (const language of ['en', 'de']) {
  test(`the request tabs of a step take clicks at their lower edge at 1320×840 (${language})`, async () => {
    const { driver } = app;
    await openProject(app, project, { language });
    assert.equal(await driver.executeScript('return window.innerWidth'), 1320);
    await unfold(driver, 'Suite', 'Fall');
    await unfold(driver, 'Fall', 'Schritt');
    await clickText(driver, 'Schritt', { selector: '[data-testid=tree-row] *' });
    const row = await driver.wait(until.elementLocated(By.css('[data-testid=step-view] [role=tablist]')), 10000);
    const tabs = await row.findElements(By.css('[role=tab]'));
    assert.ok(tabs.length >= 5);
    for (const tab of [...tabs.slice(1), tabs[0]]) {
      await wheelTo(driver, row, tab);
      await clickLow(driver, tab);
      await driver.wait(async () => (await tab.getAttribute('aria-selected')) === 'true', 3000).catch(async () => {
        assert.fail(`a click low on "${await tab.getText()}" did not select it`);
      });
    }
  });
}

test('with many tabs open the strip scrolls by wheel, Ctrl+Tab shows the tab it selects, and low clicks hit the tabs', async () => {
  const { driver } = app;
  await unfold(driver, 'Orders', 'GetOrder');
  await unfold(driver, 'GetOrder', requestNames[0]);
  for (const name of requestNames) await clickText(driver, name, { selector: '[data-testid=tree-row] *' });
  const strip = await driver.findElement(By.css('[data-testid=tab-strip]'));
  const tabs = async () => driver.findElements(By.css('[data-testid=tab]'));
  assert.ok((await tabs()).length >= requestNames.length);
  assert.ok(await driver.executeScript('return arguments[0].scrollWidth > arguments[0].clientWidth', strip), 'the strip does not overflow');

  // Ctrl+Tab through all of them: the selected tab is always fully in view.
  for (let step = 0; step < (await tabs()).length; step++) {
    await pressKeys(driver, 'Control', 'Tab');
    const selected = await driver.findElement(By.css('[data-testid=tab][aria-selected=true]'));
    await driver.wait(async () => inside(await box(driver, strip), await box(driver, selected)), 3000).catch(async () => {
      assert.fail(`Ctrl+Tab selected "${await selected.getText()}" out of view`);
    });
  }

  // The wheel moves the strip back to its start; a low click selects, a low right click opens the menu.
  const first = (await tabs())[0];
  await wheelTo(driver, strip, first);
  assert.equal(await scrollLeft(driver, strip), 0);
  await clickLow(driver, first);
  await driver.wait(async () => (await first.getAttribute('aria-selected')) === 'true', 3000);
  await clickLow(driver, (await tabs())[1], { right: true });
  await waitForText(driver, 'Tab schließen');
  await pressKeys(driver, 'Escape');
});
