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

// A reply of about 1.4 MB (a project of 15,200 requests) once crashed the host on the next reply.
test('a large reply leaves the bridge answering', async () => {
  const lines = ['velmora: 1', 'id: big', 'name: Big', 'interfaces:', '  - id: if', '    name: Binding', '    soapVersion: "1.1"', '    operations:'];
  for (let o = 0; o < 800; o++) {
    lines.push(`      - id: op-${o}`, `        name: Op${o}`, '        requests:');
    for (let r = 1; r <= 19; r++) lines.push(`          - id: r-${o}-${r}`, `            name: Request ${r}`);
  }
  const parsed = await callBridge(app.driver, 'project_parse', { text: lines.join('\n') + '\n' });
  assert.equal(parsed.ok, true, parsed.error);
  assert.equal(parsed.value.interfaces[0].operations.length, 800);
  const info = await callBridge(app.driver, 'app_info', {});
  assert.equal(info.ok, true, info.error);
  assert.equal(info.value.name, 'Velmora');
});
