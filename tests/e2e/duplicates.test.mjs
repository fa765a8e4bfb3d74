import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { startWithProject } from './harness.mjs';

// Ids in a file are taken over as they are: here a step id, a board entry and a collection item repeat.
const project = `# Velmora-Projekt
velmora: 1
id: dups
name: Dups
interfaces:
  - id: if
    name: Binding
    soapVersion: "1.1"
    operations:
      - id: op
        name: Op
        requests:
          - id: r1
            name: Request 1
board: [r1, r1]
collections:
  - id: c1
    name: Twice
    items: [r1, r1]
testSuites:
  - id: s
    name: Suite
    testCases:
      - id: tc
        name: Case
        steps:
          - id: dup
            name: Wait A
            type: delay
          - id: dup
            name: Wait B
            type: delay
definitions: {}
`;

let app;
before(async () => {
  app = await startWithProject({ yaml: project, name: 'dups.velmora.yaml' });
});
after(async () => {
  await app?.close();
});

test('repeated ids from a file: the tree, the board and the collection still render', async () => {
  const { driver } = app;
  const field = await driver.findElement(By.css('[data-testid=tree-filter]'));
  await field.sendKeys('wait');
  const count = (selector) => driver.executeScript(`return document.querySelectorAll(arguments[0]).length`, selector);
  await driver.wait(async () => (await count('[data-testid=tree-row][data-row-id=dup]')) === 2, 5000);
  assert.equal(await count('[data-testid=board-entry]'), 1);
  const items = await driver.executeScript(
    "return [...document.querySelectorAll('[data-testid=collections] .entry:not(.collection-head)')].map((e) => e.textContent.trim())",
  );
  // What each shows, as read: both steps of the repeated id under their own names, the board's
  // entry with its project's operation and key, the collection's item twice.
  assert.deepEqual(items, ['Request 1 Dups', 'Request 1 Dups']);
  const labels = await driver.executeScript("return [...document.querySelectorAll('[data-testid=tree-row][data-row-id=dup] [data-testid=tree-label]')].map((e) => e.textContent.trim())");
  assert.deepEqual(labels, ['Wait A', 'Wait B']);
  const board = await driver.executeScript("return [...document.querySelectorAll('[data-testid=board-entry]')].map((e) => e.innerText.replace(/\\s+/g, ' ').trim())");
  assert.deepEqual(board, ['Request 1 Op Alt+1']);
});
