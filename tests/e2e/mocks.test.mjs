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
import { clickRowButton, clickText, listenOnFreePort, openProject, pressKeys, startApp, typeText, waitForText } from './harness.mjs';

const fixture = new URL('../fixtures/shop.velmora.yaml', import.meta.url).pathname;

// A port the kernel chose a moment ago; the mock may find it taken by then and is started again
// on another one.
async function freePort() {
  const probe = createServer();
  const port = await listenOnFreePort(probe);
  await new Promise((done) => probe.close(done));
  return port;
}

let app;
before(async () => {
  app = await startApp();
});
after(async () => {
  await app?.close();
});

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

  // A port nobody uses, typed into the port field; started from the tree.
  const portField = await driver.findElement(By.css('[data-testid=mock-port]'));
  let port;
  for (let attempt = 0; attempt < 5; ++attempt) {
    port = await freePort();
    await portField.click();
    await pressKeys(driver, 'Mod', 'a');
    await typeText(driver, String(port));
    await clickRowButton(driver, 'Pets Mock', 'mock-start');
    const shown = await waitForText(driver, new RegExp(`Running at|Port ${port} lässt sich nicht öffnen`));
    if (/Running at/.test(await shown.getText())) break;
  }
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
