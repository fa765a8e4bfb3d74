// The contract assertion in the real window: "Add contract assertions" from a test case's menu
// gives each REST step of a service with a stored OpenAPI description the assertion; a run then
// passes the answer that keeps the description and names the path and rule of the one that breaks it.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { By, until } from 'selenium-webdriver';
import { clickText, rowMenu, startWithProject, unfold, waitForDot, waitForText } from './harness.mjs';

const fixture = join(dirname(fileURLToPath(import.meta.url)), '../fixtures/runs/contract-pets.velmora.yaml');

let app;
let server;

before(async () => {
  server = createServer((request, response) => {
    request.resume();
    response.writeHead(200, { 'Content-Type': 'application/json' });
    response.end(request.url === '/pets/1' ? '{"id": 1, "name": "Rex"}' : '{"id": "two", "name": "Odd"}');
  });
  app = await startWithProject({ server, fixture });
});

after(async () => {
  await app?.close();
  server?.close();
});

const messages = (driver) =>
  driver.executeScript("return [...document.querySelectorAll('[data-testid=assertion-message]')].map((e) => e.textContent.trim())");

test('contract assertions added from the case menu pass a kept contract and name the broken rule', async () => {
  const { driver } = app;
  await unfold(driver, 'Contract pets', 'Pets suite');
  await unfold(driver, 'Pets suite', 'Pet checks');
  await rowMenu(driver, 'Pet checks', 'Add contract assertions');
  await driver.wait(until.elementLocated(By.xpath("//*[@data-testid='toast' and normalize-space()='2 contract assertions added']")), 10000);
  // Asked again, every step has one already.
  await rowMenu(driver, 'Pet checks', 'Add contract assertions');
  await driver.wait(until.elementLocated(By.xpath("//*[@data-testid='toast' and normalize-space()='0 contract assertions added']")), 10000);

  await clickText(driver, 'Pet checks', { selector: '[data-testid=tree-row] *' });
  await clickText(driver, 'Run', { selector: '[data-testid=case-run]' });
  await unfold(driver, 'Pet checks', 'Good pet');
  await waitForDot(driver, 'Good pet', 'ok');
  await waitForDot(driver, 'Odd pet', 'bad');

  await clickText(driver, 'Odd pet', { selector: '[data-testid=tree-row] *' });
  await clickText(driver, 'Assertions (1 ✕)', { selector: '[role=tab]' });
  await waitForText(driver, 'Response matches the API description');
  await driver.wait(async () => (await messages(driver)).length === 1, 10000);
  assert.deepEqual(await messages(driver), ["$.id: Value type not permitted by 'type' constraint."]);

  await clickText(driver, 'Good pet', { selector: '[data-testid=tree-row] *' });
  await clickText(driver, 'Assertions (1)', { selector: '[role=tab]' });
  await driver.wait(async () => JSON.stringify(await messages(driver)) === JSON.stringify(['Matches the API description']), 10000);
});
