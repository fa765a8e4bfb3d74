import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { callBridge, startApp } from './harness.mjs';

let app;
before(async () => {
  app = await startApp();
});
after(async () => {
  await app?.close();
});

test('the page loads from the embedded assets and the engine answers', async () => {
  const { driver } = app;
  assert.match(await driver.getCurrentUrl(), /^velmora:\/\/app\//);
  const brand = await driver.wait(until.elementLocated(By.css('[data-testid=brand]')), 15000);
  assert.equal(await brand.getText(), 'Velmora');
  const status = await driver.findElement(By.css('[data-testid=engine-status]'));
  await driver.wait(until.elementTextMatches(status, /1\.1\.0/), 15000);
});

test('a command round-trips through the bridge', async () => {
  const reply = await callBridge(app.driver, 'app_info', {});
  assert.equal(reply.ok, true, reply.error);
  assert.equal(reply.value.name, 'Velmora');
  assert.equal(reply.value.version, '1.1.0');
});

test('an unknown command is rejected with its name', async () => {
  const reply = await callBridge(app.driver, 'no_such_command', {});
  assert.equal(reply.ok, false);
  assert.match(reply.error, /Unknown command `no_such_command`/);
});

test('a bad argument is rejected with the decoding message', async () => {
  const missing = await callBridge(app.driver, 'set_language', {});
  assert.equal(missing.ok, false);
  assert.match(missing.error, /invalid args `language` for command `set_language`/);
  const wrongType = await callBridge(app.driver, 'set_language', { language: 42 });
  assert.equal(wrongType.ok, false);
  assert.match(wrongType.error, /expected a string/);
});
