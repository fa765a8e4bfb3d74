// A person makes a mock service from a REST service, starts it from the tree, calls it with curl
// and reads the request in the service's live log.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { clickText, openProject, pressKeys, startApp, typeText, waitForText } from './harness.mjs';

const fixture = new URL('../fixtures/shop.velmora.yaml', import.meta.url).pathname;

function freePort() {
  return new Promise((done) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

let app;
before(async () => {
  app = await startApp();
});
after(async () => {
  await app?.close();
});

// Points at a tree row (its buttons show on hover) and clicks one of them.
async function clickRowButton(driver, label, button) {
  const row = await driver.wait(
    until.elementLocated(By.xpath(`//*[@data-testid='tree-row'][.//*[@data-testid='tree-label' and normalize-space()='${label}']]`)),
    10000,
  );
  await driver.actions({ async: true }).move({ origin: row }).perform();
  const target = await row.findElement(By.css(`[data-testid=tree-button-${button}]`));
  await driver.wait(until.elementIsVisible(target), 5000);
  await target.click();
}

test('a mock made from a REST service answers curl and shows the request in its log', async () => {
  const { driver } = app;
  const folder = mkdtempSync(join(tmpdir(), 'velmora-mocks-'));
  const project = join(folder, 'shop.velmora.yaml');
  copyFileSync(fixture, project);
  await openProject(app, project);

  await clickRowButton(driver, 'Pets', 'mock');
  await waitForText(driver, 'Stopped');
  const view = await driver.findElement(By.css('[data-testid=mock-service-view]'));
  assert.match(await view.getText(), /Pets Mock/);

  // A port nobody uses, typed into the port field.
  const port = await freePort();
  const portField = await driver.findElement(By.css('[data-testid=mock-port]'));
  await portField.click();
  await pressKeys(driver, 'Mod', 'a');
  await typeText(driver, String(port));

  await clickRowButton(driver, 'Pets Mock', 'mock-start');
  await waitForText(driver, 'Running at');
  const url = await driver.findElement(By.css('[data-testid=mock-url]')).getText();
  assert.equal(url, `http://localhost:${port}`);
  await waitForText(driver, `:${port}`);
  assert.equal(await portField.isEnabled(), false);

  const body = execFileSync('curl', ['-s', '-m', '10', '--noproxy', '*', `http://127.0.0.1:${port}/pets?limit=3`]).toString();
  assert.equal(body, '{}');
  const missing = execFileSync('curl', ['-s', '-m', '10', '--noproxy', '*', `http://127.0.0.1:${port}/owners`]).toString();
  assert.equal(missing, 'No mock operation matches GET /owners');

  // Both requests in the log, newest first; the first one's detail.
  await waitForText(driver, 'no matching operation');
  const rows = await driver.findElements(By.css('[data-testid=mock-log-row]'));
  assert.equal(rows.length, 2);
  assert.match(await rows[0].getText(), /GET\s+\/owners\s+404/);
  assert.match(await rows[1].getText(), /GET\s+\/pets\s+200\s+Response 1/);
  await rows[1].click();
  await waitForText(driver, 'GET /pets · in sequence (#1) ·');
  assert.match(await driver.findElement(By.css('[data-testid=mock-log-text]')).getText(), /^GET \/pets\?limit=3\n/);
  await clickText(driver, 'Response', { selector: '[role=tab]' });
  await driver.wait(async () => /^HTTP 200\nContent-Type: application\/json/.test(await driver.findElement(By.css('[data-testid=mock-log-text]')).getText()), 5000);

  // Stop with the view's button; the port is free again.
  await clickText(driver, 'Stop', { selector: '[data-testid=mock-start-stop]' });
  await waitForText(driver, 'Stopped');
  assert.throws(() => execFileSync('curl', ['-s', '-m', '5', '--noproxy', '*', `http://127.0.0.1:${port}/pets`]));
});
