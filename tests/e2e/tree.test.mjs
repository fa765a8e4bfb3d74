import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { pressKeys, startWithProject, turnWheel } from './harness.mjs';

// 1000 operations with 19 requests each (20,000 tree nodes) and a case with three steps.
function bigProject() {
  const lines = ['# Velmora-Projekt', 'velmora: 1', 'id: big', 'name: Big', 'interfaces:', '  - id: if', '    name: Binding', '    soapVersion: "1.1"', '    operations:'];
  for (let o = 0; o < 1000; o++) {
    lines.push(`      - id: op-${o}`, `        name: Op${o}`, '        requests:');
    for (let r = 1; r <= 19; r++) lines.push(`          - id: r-${o}-${r}`, `            name: Request ${r}`);
  }
  lines.push('testSuites:', '  - id: s', '    name: Suite', '    testCases:', '      - id: tc', '        name: Case', '        steps:');
  for (const name of ['A', 'B', 'C']) lines.push(`          - id: step-${name}`, `            name: Step ${name}`, '            type: delay', '            delayMs: 10');
  lines.push('definitions: {}');
  return lines.join('\n') + '\n';
}

let app;
before(async () => {
  app = await startWithProject({ yaml: bigProject(), name: 'big.velmora.yaml' });
});
after(async () => {
  await app?.close();
});

async function filter(value) {
  const field = await app.driver.findElement(By.css('[data-testid=tree-filter]'));
  await field.clear();
  await field.sendKeys(value);
}

const renderedRows = () => app.driver.executeScript("return document.querySelectorAll('[data-testid=tree-row]').length");

test('20,000 rows: only the visible slice is in the page, and scrolling reaches the end', async () => {
  const { driver } = app;
  await filter('request');
  await driver.wait(async () => (await driver.executeScript("return document.querySelector('.tree-space').style.height")) === `${(2 + 1000 + 19000) * 26}px`, 20000);
  assert.ok((await renderedRows()) < 80, 'rows outside the view are not rendered');
  // The mouse wheel over the tree moves it: the first request's row leaves the page.
  const tree = await driver.findElement(By.css('[data-testid=tree]'));
  await driver.wait(until.elementLocated(By.css('[data-row-id="r-0-1"]')), 5000);
  for (let turn = 0; turn < 40 && (await driver.findElements(By.css('[data-row-id="r-0-1"]'))).length > 0; ++turn) await turnWheel(driver, tree, true);
  assert.equal((await driver.findElements(By.css('[data-row-id="r-0-1"]'))).length, 0, 'the wheel did not scroll the tree');
  // End on the keyboard, with the focus in the tree, reaches the last row.
  await (await driver.findElement(By.css('[data-testid=tree-row]'))).click();
  await pressKeys(driver, 'End');
  await driver.wait(until.elementLocated(By.css('[data-row-id="r-999-19"]')), 5000);
  assert.ok((await renderedRows()) < 80);
});

const stepDots = () => app.driver.executeScript("return document.querySelectorAll('[data-kind=testStep] .dot').length");

test('dragging the third step onto the upper half of the first makes it the first step and drops the case result', async () => {
  const { driver } = app;
  await filter('step');
  const rowOf = (id) => driver.wait(until.elementLocated(By.css(`[data-row-id="${id}"]`)), 5000);
  // A run leaves a status on each step.
  const testCase = await rowOf('tc');
  await driver.actions({ async: true }).move({ origin: testCase }).perform();
  await testCase.findElement(By.css('[data-testid=tree-button-run]')).click();
  await driver.wait(async () => (await stepDots()) === 3, 10000);
  const first = await rowOf('step-A');
  const third = await rowOf('step-C');
  await driver
    .actions({ async: true })
    .move({ origin: third })
    .press()
    .move({ origin: third, x: 0, y: -8 })
    .move({ origin: first, x: 0, y: -6 })
    .release()
    .perform();
  await driver.wait(
    async () => (await driver.executeScript("return [...document.querySelectorAll('[data-kind=testStep]')].map((r) => r.dataset.rowId).join()")) === 'step-C,step-A,step-B',
    5000,
  );
  await driver.wait(until.elementLocated(By.css('[data-testid=tree-dirty]')), 5000);
  assert.equal(await stepDots(), 0, "the steps no longer show the case's last result");
});
