// A suite run from the window against the environment chosen there: the same suite passes with
// the environment whose property points at the healthy path and fails without it.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { clickRowButton, clickText, startWithProject, unfold, waitForDot } from './harness.mjs';

const project = (port) => `velmora: 1
id: 5e7e0000-0000-4000-8000-000000000001
name: Env board
properties:
  - name: path
    value: /broken
environments:
  - id: 5e7e0000-0000-4000-8000-000000000002
    name: Healthy
    properties:
      - name: path
        value: /ok
interfaces: []
testSuites:
  - id: 5e7e0000-0000-4000-8000-000000000010
    name: Env suite
    testCases:
      - id: 5e7e0000-0000-4000-8000-000000000011
        name: Env case
        abortOnError: false
        steps:
          - id: 5e7e0000-0000-4000-8000-000000000012
            name: Call by path
            type: restRequest
            serviceId: ""
            resourceId: ""
            method: GET
            path: \${#Project#path}
            endpoint: http://127.0.0.1:${port}
            timeoutMs: 10000
            mediaType: application/json
            assertions:
              - type: httpStatus
                name: HTTP-Status
                codes: "200"
definitions: {}
`;

let app;
let server;
const paths = [];

before(async () => {
  server = createServer((request, response) => {
    paths.push(request.url);
    request.resume();
    response.writeHead(request.url === '/ok' ? 200 : 500, { 'Content-Type': 'text/plain' });
    response.end('');
  });
  app = await startWithProject({ server, yaml: project, name: 'env-board.velmora.yaml' });
});

after(async () => {
  await app?.close();
  server?.close();
});

// Picks an entry of the project's environment chooser with the arrow keys on the focused choice,
// as on a keyboard (a click would open the native list, which holds the pointer).
async function chooseEnvironment(driver, name) {
  await clickText(driver, 'Env board', { selector: '[data-testid=tree-label]' });
  const chooser = await driver.findElement(By.css('select[aria-label=Environment]'));
  const shown = () => driver.executeScript('return arguments[0].selectedOptions[0].textContent.trim()', chooser);
  const names = await driver.executeScript('return [...arguments[0].options].map((o) => o.textContent.trim())', chooser);
  const key = names.indexOf(name) < names.indexOf(await shown()) ? Key.ARROW_UP : Key.ARROW_DOWN;
  for (let i = 0; i < names.length && (await shown()) !== name; ++i) await chooser.sendKeys(key);
  assert.equal(await shown(), name);
}

test('the suite passes with the environment chosen in the window and fails without one', async () => {
  const { driver } = app;
  await unfold(driver, 'Env board', 'Env suite');
  await unfold(driver, 'Env suite', 'Env case');
  await unfold(driver, 'Env case', 'Call by path');

  await chooseEnvironment(driver, 'Healthy');
  await clickRowButton(driver, 'Env suite', 'run');
  await waitForDot(driver, 'Call by path', 'ok');
  await waitForDot(driver, 'Env suite', 'ok');
  assert.deepEqual(paths, ['/ok']);

  await chooseEnvironment(driver, 'No environment');
  await clickRowButton(driver, 'Env suite', 'run');
  await waitForDot(driver, 'Call by path', 'bad');
  await waitForDot(driver, 'Env suite', 'bad');
  assert.deepEqual(paths, ['/ok', '/broken']);
});
