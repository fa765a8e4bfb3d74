// The sidebar's panels and the tree's two-click deletion in the real window: a collection made
// through the Add-to-collection form, items and board entries reordered by dragging with the
// mouse, and the delete buttons that need a second click.
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { clickRowButton, clickText, dragWithMouse, rowOf, startWithProject, typeText, unfold, waitForText } from './harness.mjs';

const shop = resolve(import.meta.dirname, '../fixtures/shop.velmora.yaml');

let app;
before(async () => {
  // A copy: the drags and deletions below change the project.
  app = await startWithProject({ fixture: shop });
  await unfold(app.driver, 'OrderBinding', 'GetOrder');
  await unfold(app.driver, 'GetOrder', 'Request 1');
  await unfold(app.driver, 'Pets', '/pets');
  await unfold(app.driver, '/pets', 'List pets');
});
after(async () => {
  await app?.close();
});

// The labels of a panel's entries, in order.
const labels = (driver, selector) =>
  driver.executeScript(`return [...document.querySelectorAll(arguments[0])].map((e) => e.innerText.split('\\n')[0].trim())`, selector);
const collectionItems = (driver) => labels(driver, '[data-testid=collections] .entry[draggable=true]');

async function waitForLabels(driver, read, wanted, what) {
  let last = [];
  await driver
    .wait(async () => JSON.stringify((last = await read())) === JSON.stringify(wanted), 10000)
    .catch(() => assert.fail(`${what} shows ${JSON.stringify(last)}, not ${JSON.stringify(wanted)}`));
}

test('the Add-to-collection form makes a collection and fills it; an item dragged onto another takes its place', async () => {
  const { driver } = app;
  await clickRowButton(driver, 'Request 1', 'collect');
  await waitForText(driver, 'Add to collection');
  // Without collections "New collection …" is chosen and its name field has the focus.
  await typeText(driver, 'Favourites');
  await clickText(driver, 'Aufnehmen', { selector: 'button' });
  await waitForText(driver, 'Added to the collection');
  await waitForLabels(driver, () => collectionItems(driver), ['Request 1'], 'the collection');

  // Now the form offers the collection first.
  await clickRowButton(driver, 'List pets', 'collect');
  await clickText(driver, 'Aufnehmen', { selector: 'button' });
  await waitForLabels(driver, () => collectionItems(driver), ['Request 1', 'List pets'], 'the collection');

  const items = await driver.findElements(By.css('[data-testid=collections] .entry[draggable=true]'));
  await dragWithMouse(driver, items[1], items[0]);
  await waitForLabels(driver, () => collectionItems(driver), ['List pets', 'Request 1'], 'the collection after the drag');
});

test('a collection with items is deleted by a second click on its armed delete button', async () => {
  const { driver } = app;
  const button = () => driver.findElement(By.css('[data-testid=collections] .collection-head .remove'));
  assert.equal(await (await button()).getAttribute('title'), 'Delete collection');
  await (await button()).click();
  assert.equal(await (await button()).getAttribute('title'), 'Click again to delete');
  assert.deepEqual(await labels(driver, '[data-testid=collections] .collection-head .text'), ['Favourites']);
  await (await button()).click();
  await waitForLabels(driver, () => labels(driver, '[data-testid=collections] .collection-head .text'), [], 'the collections');
});

test('a board entry dragged onto another goes before it', async () => {
  const { driver } = app;
  await clickRowButton(driver, 'Request 1', 'pin');
  await clickRowButton(driver, 'List pets', 'pin');
  const board = () => labels(driver, '[data-testid=board-entry] .name');
  await waitForLabels(driver, board, ['Request 1', 'List pets'], 'the board');
  const entries = await driver.findElements(By.css('[data-testid=board-entry]'));
  await dragWithMouse(driver, entries[1], entries[0]);
  await waitForLabels(driver, board, ['List pets', 'Request 1'], 'the board after the drag');
});

test("a test suite's delete button in the tree arms on the first click, disarms after a while, and deletes on the second", async () => {
  const { driver } = app;
  const button = async () => {
    const row = await rowOf(driver, 'Smoke');
    await driver.actions({ async: true }).move({ origin: row }).perform();
    return row.findElement(By.css('[data-testid=tree-button-delete]'));
  };
  await (await button()).click();
  assert.equal(await (await button()).getAttribute('title'), 'Click again to remove');
  // Left alone, the arming ends.
  await driver.wait(async () => (await (await button()).getAttribute('title')) === 'Remove', 6000);
  await (await button()).click();
  await rowOf(driver, 'Smoke');
  await (await button()).click();
  await driver.wait(async () => (await driver.findElements(By.xpath("//*[@data-testid='tree-label' and normalize-space()='Smoke']"))).length === 0, 5000);
});
