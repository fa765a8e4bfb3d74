// A load test in the real window: selected in the tree, its users changed in the field, started
// with Mod+Enter against a local server; while it runs the tree marks it and the tiles count
// active users; at the end the tiles, the step table and both charts show the three seconds.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { By, until } from 'selenium-webdriver';
import { clickText, dotOf, pressKeys, pressWindowKeys, startWithProject, typeText, unfold, waitForText } from './harness.mjs';

const fixture = join(dirname(fileURLToPath(import.meta.url)), '../fixtures/load/load-shop.velmora.yaml');

let app;
let server;
let served = 0;

before(async () => {
  server = createServer((request, response) => {
    request.resume();
    served++;
    response.writeHead(request.url === '/items' ? 200 : 500, { 'Content-Type': 'application/json' });
    response.end('[]');
  });
  app = await startWithProject({ server, fixture });
});

after(async () => {
  await app?.close();
  server?.close();
});

const textOf = async (driver, testid) => (await driver.findElement(By.css(`[data-testid=${testid}]`))).getText();

test('a three-second load test runs from the window and shows tiles, steps and charts', async () => {
  const { driver } = app;
  await unfold(driver, 'Load shop', 'Load');
  await unfold(driver, 'Load', 'Browse');
  await unfold(driver, 'Browse', 'Three seconds');
  await clickText(driver, 'Three seconds', { selector: '[data-testid=tree-label]' });
  await waitForText(driver, "No run in this session yet. Results aren't saved.");
  await waitForText(driver, 'Runs “Browse” with several virtual users at once.');

  // An emptied field is refused when it is left and shows the two users again.
  const users = await driver.findElement(By.css('[data-testid=load-users]'));
  await users.click();
  await pressKeys(driver, 'Mod', 'a');
  await pressKeys(driver, 'Backspace');
  await (await driver.findElement(By.css('[data-testid=load-delay]'))).click();
  await driver.wait(async () => (await users.getAttribute('value')) === '2', 5000);

  // Three users instead of two: typed into the field, taken when it is left.
  await users.click();
  await pressKeys(driver, 'Mod', 'a');
  await typeText(driver, '3');
  await (await driver.findElement(By.css('[data-testid=load-delay]'))).click();

  await pressKeys(driver, 'Mod', 'Enter');
  await driver.wait(async () => (await textOf(driver, 'tile-state').catch(() => '')).includes('users active'), 10000);
  assert.equal(await textOf(driver, 'tile-state'), '· 3 users active');
  assert.equal(await dotOf(driver, 'Three seconds'), 'running');
  const start = await driver.findElement(By.css('[data-testid=load-start]'));
  assert.equal(await start.getText(), 'Cancel');
  assert.equal(await (await driver.findElement(By.css('[data-testid=load-users]'))).isEnabled(), false);
  assert.equal(await (await driver.findElement(By.css('[data-testid=load-export-report]'))).isEnabled(), false);

  await driver.wait(async () => (await textOf(driver, 'tile-state').catch(() => '')) === 'done', 20000);
  assert.equal(await dotOf(driver, 'Three seconds'), 'none');
  const runs = Number(await textOf(driver, 'tile-runs'));
  assert.ok(runs > 3, `${runs} runs in three seconds`);
  assert.equal(runs, served, 'every completed run sent its one request');
  const tiles = await textOf(driver, 'load-tiles');
  assert.match(tiles, /per second/);
  assert.match(tiles, /failed \(0\.0 %\)/);
  assert.match(tiles, /\d+\.\d s\s+done/);

  const rows = await driver.findElements(By.css('[data-testid=load-steps] tbody tr'));
  assert.equal(rows.length, 1);
  const cells = await rows[0].findElements(By.css('td'));
  assert.equal(await cells[0].getText(), 'List items');
  assert.equal(Number(await cells[1].getText()), runs);
  assert.equal(await cells[9].getText(), '0');
  const headers = await driver.findElements(By.css('[data-testid=load-steps] thead th'));
  assert.deepEqual((await Promise.all(headers.map((h) => h.getText()))).slice(4, 7), ['90 %', '95 %', '99 %']);
  const [p90, p95, p99, max] = await Promise.all([4, 5, 6, 7].map(async (i) => Number(await cells[i].getText())));
  assert.ok(p90 <= p95 && p95 <= p99 && p99 <= max, `${p90} ${p95} ${p99} ${max}`);
  // With statistics the report can be saved; the Artillery export needs none.
  assert.equal(await (await driver.findElement(By.css('[data-testid=load-export-report]'))).isEnabled(), true);
  assert.equal(await (await driver.findElement(By.css('[data-testid=load-export-artillery]'))).getText(), 'Export for Artillery …');

  const charts = await driver.findElements(By.css('[data-testid=load-chart]'));
  assert.equal(charts.length, 2);
  assert.equal(await charts[0].findElement(By.css('svg')).getAttribute('aria-label'), 'Runs per second');
  assert.equal(await charts[1].findElement(By.css('svg')).getAttribute('aria-label'), 'Avg. time per second');
  const bars = await charts[0].findElements(By.css('[data-testid=chart-bar] rect'));
  assert.ok(bars.length >= 3, `${bars.length} bars`);
  const labels = await charts[0].findElements(By.css('text'));
  const texts = await Promise.all(labels.map((l) => l.getText()));
  assert.ok(texts.includes('1s') && texts.includes('3s'), texts.join(' '));
  assert.equal((await charts[1].findElements(By.css('[data-testid=chart-line]'))).length, 1);

  // Hovering a bar names its second.
  await driver.actions({ async: true }).move({ origin: bars[0] }).perform();
  await driver.wait(async () => (await textOf(driver, 'chart-caption').catch(() => '')).startsWith('Second 1:'), 5000);
  assert.match(await textOf(driver, 'chart-caption'), /^Second 1: \d+ runs, 0 failed$/);
});

test('the users limit set in the settings bounds the field and says when it clamps', async () => {
  const { driver } = app;
  await unfold(driver, 'Load shop', 'Load');
  await unfold(driver, 'Load', 'Browse');
  await unfold(driver, 'Browse', 'Steady');
  await clickText(driver, 'Steady', { selector: '[data-testid=tree-label]' });
  const users = await driver.wait(until.elementLocated(By.css('[data-testid=load-users]')), 10000);
  assert.equal(await users.getAttribute('max'), '500');
  assert.equal((await driver.findElements(By.css('[data-testid=load-clamped]'))).length, 0);

  pressWindowKeys('Mod', ',');
  const limit = await driver.wait(until.elementLocated(By.css('[data-testid=settings-max-users]')), 5000);
  assert.equal(await limit.getAttribute('value'), '500');
  await limit.click();
  await pressKeys(driver, 'Mod', 'a');
  await typeText(driver, '3');
  await pressKeys(driver, 'Tab');
  await pressKeys(driver, 'Escape');
  await driver.wait(async () => (await driver.findElements(By.css('[data-testid=settings-dialog]'))).length === 0, 5000);

  // "Steady" asks for four users.
  await waitForText(driver, 'Starts 3 users: the limit for load tests in the settings is below 4.');
  assert.equal(await (await driver.findElement(By.css('[data-testid=load-users]'))).getAttribute('max'), '3');
  assert.equal(await driver.executeScript('return localStorage.getItem("velmora.maxLoadUsers")'), '3');
});
