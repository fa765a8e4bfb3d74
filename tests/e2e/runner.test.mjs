// Test runs from the tree in the real window: a case runs from its row's Run button against a
// local server and its steps' dots turn green and red; a long case is cancelled from the same
// button while its delay runs; a transfer shows its result and is tried again into another property.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { By, until } from 'selenium-webdriver';
import { clickRowButton, clickText, dotOf, pressKeys, rowOf, startWithProject, typeText, unfold, waitForDot } from './harness.mjs';

const fixture = join(dirname(fileURLToPath(import.meta.url)), '../fixtures/runs/run-board.velmora.yaml');

let app;
let server;

before(async () => {
  server = createServer((request, response) => {
    request.resume();
    response.writeHead(request.url === '/ok' ? 200 : 500, { 'Content-Type': 'application/json' });
    response.end('{"token": "T-7"}');
  });
  app = await startWithProject({ server, fixture });
});

after(async () => {
  await app?.close();
  server?.close();
});

test('a case run from the tree turns its steps green and red', async () => {
  const { driver } = app;
  await unfold(driver, 'Run board', 'Checks');
  await unfold(driver, 'Checks', 'Quick checks');
  await unfold(driver, 'Quick checks', 'Healthy call');
  assert.equal(await dotOf(driver, 'Healthy call'), 'none');

  await clickRowButton(driver, 'Quick checks', 'run');
  await waitForDot(driver, 'Healthy call', 'ok');
  await waitForDot(driver, 'Broken call', 'bad');
  await waitForDot(driver, 'Quick checks', 'bad');
  const title = await (await rowOf(driver, 'Quick checks')).findElement(By.css('.dot')).getAttribute('title');
  assert.equal(title, 'Failed');
});

test('a long case is cancelled from its Run button', async () => {
  const { driver } = app;
  await unfold(driver, 'Checks', 'Long wait');
  await unfold(driver, 'Long wait', 'Ten minutes');
  await clickRowButton(driver, 'Long wait', 'run');
  await waitForDot(driver, 'Ten minutes', 'running');
  await waitForDot(driver, 'Long wait', 'running');

  await clickRowButton(driver, 'Long wait', 'run');
  await waitForDot(driver, 'Long wait', 'warn');
  await waitForDot(driver, 'Ten minutes', 'warn');
  await waitForDot(driver, 'Afterwards', 'warn');
  const title = await (await rowOf(driver, 'Long wait')).findElement(By.css('.dot')).getAttribute('title');
  assert.equal(title, 'Cancelled');
});

test('a transfer step shows its last result and a changed transfer is tried again', async () => {
  const { driver } = app;
  await unfold(driver, 'Checks', 'Handover');
  await unfold(driver, 'Handover', 'Keep token');
  await clickRowButton(driver, 'Handover', 'run');
  await waitForDot(driver, 'Keep token', 'ok');

  await clickText(driver, 'Keep token', { selector: '[data-testid=tree-label]' });
  const message = () => driver.findElement(By.css('[data-testid=transfer-message]')).getText();
  await driver.wait(async () => (await message().catch(() => '')) === '“T-7” → #TestCase#token', 10000);

  const property = await driver.findElement(By.css('[data-testid=transfer-target-property]'));
  await property.click();
  await pressKeys(driver, 'Mod', 'a');
  await typeText(driver, 'other');
  await (await driver.findElement(By.css('[data-testid=transfer-try]'))).click();
  await driver.wait(async () => (await message()) === '“T-7” → #TestCase#other', 10000);
  // The edit and the tried write make the project unsaved.
  const dirty = await driver.findElements(By.css('[data-testid=tree-dirty]'));
  assert.equal(dirty.length, 1);
});

test('a tried transfer without a target property fails in the editor and creates nothing; its result stays with it; the settings hold still', async () => {
  const { driver } = app;
  await unfold(driver, 'Checks', 'Handover');
  await unfold(driver, 'Handover', 'Keep token');
  await clickText(driver, 'Keep token', { selector: '[data-testid=tree-label]' });
  await clickText(driver, 'Add transfer', { selector: 'button' });
  const rows = () => driver.findElements(By.css('[data-testid=transfer-row]'));
  await driver.wait(async () => (await rows()).length === 2, 5000);
  const tryButton = () => driver.findElement(By.css('[data-testid=transfer-try]'));
  const top = async () => (await (await tryButton()).getRect()).y;
  const before = await top();

  // The new transfer's target is #TestCase# without a property.
  await (await tryButton()).click();
  const messageOf = async (row) => (await row.findElements(By.css('[data-testid=transfer-message]')))[0]?.getText();
  await driver.wait(async () => (await messageOf((await rows())[1])) === 'The target names no property: #TestCase#', 10000);
  assert.equal(await top(), before, 'the result pushed the settings down');

  // A long property name leaves the settings where they are.
  await (await driver.findElement(By.css('[data-testid=transfer-target-property]'))).click();
  await typeText(driver, 'aVeryLongPropertyNameThatDoesNotFitBesideTheSourceOfThisTransfer');
  assert.equal(await top(), before, 'typing pushed the settings down');

  // Removing the first transfer keeps the tried result on the one that was tried.
  const remove = await (await rows())[0].findElement(By.css('button[aria-label=Remove]'));
  await remove.click();
  await driver.wait(async () => (await rows()).length === 1, 5000);
  assert.equal(await messageOf((await rows())[0]), 'The target names no property: #TestCase#');

  // The case got no property without a name (it may have none at all when this test runs alone).
  await clickText(driver, 'Handover', { selector: '[data-testid=tree-label]' });
  await driver.wait(until.elementLocated(By.css('[data-testid=case-view] [data-testid=case-properties]')), 5000);
  const names = await driver.executeScript(
    "return [...document.querySelectorAll('[data-testid=case-properties] [data-testid=property-name]')].map((e) => e.value)",
  );
  assert.ok(!names.includes(''), `the case has a property without a name: ${JSON.stringify(names)}`);
});

test("a step added from a folded case's menu drops the case's last result and shows the case open", async () => {
  const { driver } = app;
  await unfold(driver, 'Checks', 'Quick checks');
  await unfold(driver, 'Quick checks', 'Healthy call');
  // A case with a last result (the first test's run, or one of its own when it runs alone).
  if ((await dotOf(driver, 'Quick checks')) === 'none') await clickRowButton(driver, 'Quick checks', 'run');
  await waitForDot(driver, 'Quick checks', 'bad');
  await (await (await rowOf(driver, 'Quick checks')).findElement(By.css('[data-testid=tree-fold]'))).click();
  await driver.wait(async () => (await driver.findElements(By.xpath("//*[@data-testid='tree-label' and normalize-space()='Healthy call']"))).length === 0, 5000);

  await driver.actions({ async: true }).contextClick(await rowOf(driver, 'Quick checks')).perform();
  await clickText(driver, 'Delay', { selector: '[data-testid=menu-top] *' });
  await rowOf(driver, 'Delay');
  await waitForDot(driver, 'Healthy call', 'none');
  await waitForDot(driver, 'Quick checks', 'none');
});
