// Test runs from the tree in the real window: a case runs from its row's Run button against a
// local server and its steps' dots turn green and red; a long case is cancelled from the same
// button while its delay runs; a transfer shows its result and is tried again into another property.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { By, until } from 'selenium-webdriver';
import { clickText, openProject, pressKeys, startApp, typeText } from './harness.mjs';

const fixture = join(dirname(fileURLToPath(import.meta.url)), '../fixtures/runs/run-board.velmora.yaml');

let app;
let server;
let folder;

before(async () => {
  server = createServer((request, response) => {
    request.resume();
    response.writeHead(request.url === '/ok' ? 200 : 500, { 'Content-Type': 'application/json' });
    response.end('{"token": "T-7"}');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  folder = mkdtempSync(join(tmpdir(), 'velmora-runner-'));
  const project = join(folder, 'run-board.velmora.yaml');
  writeFileSync(project, readFileSync(fixture, 'utf8').replaceAll('@PORT@', String(server.address().port)));
  app = await startApp();
  await openProject(app, project);
});

after(async () => {
  await app?.close();
  server?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const rowOf = (driver, label) =>
  driver.wait(
    until.elementLocated(By.xpath(`//*[@data-testid='tree-row'][.//*[@data-testid='tree-label' and normalize-space()='${label}']]`)),
    10000,
  );

// Points at a row (its buttons show on hover) and clicks one of them.
async function clickRowButton(driver, label, button) {
  const row = await rowOf(driver, label);
  await driver.actions({ async: true }).move({ origin: row }).perform();
  const target = await row.findElement(By.css(`[data-testid=tree-button-${button}]`));
  await driver.wait(until.elementIsVisible(target), 5000);
  await target.click();
}

// Opens a row's children with its fold arrow, unless they show already.
async function unfold(driver, label, child) {
  const shown = await driver.findElements(By.xpath(`//*[@data-testid='tree-label' and normalize-space()='${child}']`));
  if (shown.length > 0) return;
  const row = await rowOf(driver, label);
  await (await row.findElement(By.css('[data-testid=tree-fold]'))).click();
  await rowOf(driver, child);
}

// The dot a row shows: ok, bad, warn, running, or none.
async function dotOf(driver, label) {
  const row = await rowOf(driver, label);
  const dots = await row.findElements(By.css('.dot'));
  if (dots.length === 0) return 'none';
  const classes = await dots[0].getAttribute('class');
  return classes.split(' ').find((c) => c.startsWith('dot-'))?.slice(4) ?? 'none';
}

async function waitForDot(driver, label, wanted, timeoutMs = 15000) {
  let last;
  await driver
    .wait(async () => (last = await dotOf(driver, label)) === wanted, timeoutMs)
    .catch(() => assert.fail(`${label} shows the dot ${last}, not ${wanted}`));
}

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
  await driver.wait(async () => (await message().catch(() => '')) === '„T-7“ → #TestCase#token', 10000);

  const property = await driver.findElement(By.css('[data-testid=transfer-target-property]'));
  await property.click();
  await pressKeys(driver, 'Mod', 'a');
  await typeText(driver, 'other');
  await (await driver.findElement(By.css('[data-testid=transfer-try]'))).click();
  await driver.wait(async () => (await message()) === '„T-7“ → #TestCase#other', 10000);
  // The edit and the tried write make the project unsaved.
  const dirty = await driver.findElements(By.css('[data-testid=tree-dirty]'));
  assert.equal(dirty.length, 1);
});
