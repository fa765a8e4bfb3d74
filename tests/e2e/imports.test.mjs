// Importing in the real window: an OpenAPI description from a local server through the import
// dialog (a wrong address first, whose failure stays in the dialog), its resources in the tree,
// and one of its requests sent to the same server.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { resolve } from 'node:path';
import { after, before, beforeEach, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import {
  byTestId,
  clickText,
  findInTree,
  listenOnFreePort,
  pressKeys,
  pressWindowKeys,
  reloadPage,
  rowOf,
  shownWindows,
  startApp,
  typeText,
  unfold,
  waitForNewWindow,
  waitForText,
} from './harness.mjs';

// A relative server: the requests go to the host the description came from.
const description = `openapi: 3.0.3
info:
  title: Pets API
  version: "1"
servers:
  - url: /v1
paths:
  /pets/{petId}:
    get:
      operationId: getPet
      parameters:
        - name: petId
          in: path
          required: true
          schema: {type: integer, example: 7}
        - name: verbose
          in: query
          schema: {type: boolean}
  /pets:
    post:
      operationId: addPet
      requestBody:
        content:
          application/json:
            schema:
              type: object
              properties:
                name: {type: string}
`;

// A Postman collection served by the same server: a root request whose pre-request script does not
// compile, and one described folder.
const collection = (baseUrl) =>
  JSON.stringify({
    info: { name: 'Pet shop', schema: 'https://schema.getpostman.com/json/collection/v2.1.0/collection.json' },
    variable: [{ key: 'baseUrl', value: baseUrl }],
    item: [
      {
        name: 'Health',
        request: { method: 'GET', url: '{{baseUrl}}/health' },
        event: [{ listen: 'prerequest', script: { exec: ['pm.variables.set("a", 1'] } }],
      },
      {
        name: 'Pets',
        description: 'Everything about pets',
        item: [{ name: 'Get pet', request: { method: 'GET', url: { raw: '{{baseUrl}}/v1/pets/:id', host: ['{{baseUrl}}'], path: ['v1', 'pets', ':id'], variable: [{ key: 'id', value: '7' }] } } }],
        event: [{ listen: 'test', script: { exec: ['pm.test("ok", () => {});'] } }],
      },
    ],
  });

const wsdl = resolve(import.meta.dirname, '../fixtures/wsdl/orders/orders.wsdl');
const soapUiProject = resolve(import.meta.dirname, '../fixtures/imports/soapui/shop-soapui-project.xml');

let app;
let server;
let base;
const received = [];

before(async () => {
  server = createServer((request, response) => {
    received.push({ method: request.method, url: request.url });
    if (request.url === '/collections/pets.postman_collection.json') {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(collection(base));
    } else if (request.url === '/specs/pets.yaml') {
      response.writeHead(200, { 'Content-Type': 'application/yaml' });
      response.end(description);
    } else if (request.method === 'GET' && request.url === '/v1/pets/7') {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end('{"id":7,"name":"Rex"}');
    } else {
      response.writeHead(404, { 'Content-Type': 'text/plain' });
      response.end('not here');
    }
  });
  base = `http://127.0.0.1:${await listenOnFreePort(server)}`;
  app = await startApp();
});

// Every test starts on the welcome page with nothing open, whatever ran before it.
beforeEach(async () => {
  const { driver } = app;
  await driver.wait(until.elementLocated(By.css('[data-testid=brand]')), 20000);
  await reloadPage(
    driver,
    `localStorage.setItem('language', JSON.stringify('en'));
     localStorage.setItem('velmora.openProjects', '[]');
     localStorage.setItem('velmora.exampleShown', 'true')`,
  );
  await driver.wait(until.elementLocated(By.css('[data-testid=welcome]')), 20000);
});

after(async () => {
  await app?.close();
  server?.close();
});

// Clicks a row's fold arrow; a row drawn anew meanwhile is found again.
async function clickFold(driver, label) {
  for (let attempt = 0; ; ++attempt) {
    try {
      return await (await (await rowOf(driver, label)).findElement(By.css('[data-testid=tree-fold]'))).click();
    } catch (error) {
      if (error.name !== 'StaleElementReferenceError' || attempt === 4) throw error;
    }
  }
}

// The labels of the tree's rows, top to bottom.
const treeLabels = (driver) =>
  driver.executeScript(`return [...document.querySelectorAll('[data-testid=tree-label]')].map((label) => label.innerText.trim())`);

test('an OpenAPI description imported through the dialog shows its service and resources in the tree', async () => {
  const { driver } = app;
  await clickText(driver, 'Import WSDL / OpenAPI …', { selector: '[data-testid=welcome] button' });
  await waitForText(driver, 'URL or file: WSDL');
  const run = await byTestId(driver, 'import-run');
  assert.equal(await run.isEnabled(), false);

  // The location field has the focus; a wrong address fails inside the dialog.
  await typeText(driver, `"${base}/specs/missing.yaml"`);
  await clickText(driver, 'Import', { selector: '[data-testid=import-dialog] button' });
  const error = await byTestId(driver, 'import-error');
  await driver.wait(async () => /HTTP 404/.test(await error.getText()), 10000);
  assert.ok(await (await byTestId(driver, 'import-dialog')).isDisplayed());

  const field = await byTestId(driver, 'import-location');
  await field.click();
  await pressKeys(driver, 'Mod', 'a');
  await typeText(driver, `${base}/specs/pets.yaml`);
  await pressKeys(driver, 'Enter');
  // The page changes under the query while the project opens: a failed look is asked again.
  await driver.wait(async () => (await driver.findElements(By.css('[data-testid=import-dialog]')).catch(() => [1])).length === 0, 15000);

  await waitForText(driver, 'Pets API');
  // Both resources, each with its method's first request, under the new project's service.
  await unfold(driver, 'Pets API', '/pets/{petId}');
  for (const label of ['/pets/{petId}', '/pets']) await clickFold(driver, label);
  const wanted = ['New project', 'Pets API', '/pets/{petId}', 'Request 1', '/pets', 'Request 1'];
  await driver.wait(async () => JSON.stringify(await treeLabels(driver)) === JSON.stringify(wanted), 5000).catch(() => {});
  assert.deepEqual(await treeLabels(driver), wanted);
  assert.ok(received.some((r) => r.url === '/specs/pets.yaml'));
});

test('a request of the imported service is sent to the server the description named', async () => {
  const { driver } = app;
  await clickText(driver, 'Import WSDL / OpenAPI …', { selector: '[data-testid=welcome] button' });
  await typeText(driver, `${base}/specs/pets.yaml`);
  await pressKeys(driver, 'Enter');
  await waitForText(driver, 'Pets API');
  await findInTree(driver, 'getPet', 'Request 1');
  await byTestId(driver, 'rest-request-view');
  await (await byTestId(driver, 'endpoint')).click();
  await pressKeys(driver, 'Mod', 'Enter');
  await waitForText(driver, '200 OK');
  // The path parameter carries its example; the optional query parameter stays off.
  assert.ok(received.some((r) => r.method === 'GET' && r.url === '/v1/pets/7'), JSON.stringify(received));
});

test('a Postman collection imported as tests shows its folders as services and its scripts as script steps', async () => {
  const { driver } = app;
  await clickText(driver, 'Import WSDL / OpenAPI …', { selector: '[data-testid=welcome] button' });
  await waitForText(driver, 'Also Postman collections');
  await typeText(driver, `${base}/collections/pets.postman_collection.json`);
  await clickText(driver, 'Postman collection: also as a test suite (a test case per folder)', { selector: '[data-testid=import-dialog] label' });
  assert.equal(await (await byTestId(driver, 'import-as-tests')).isSelected(), true);
  await clickText(driver, 'Import', { selector: '[data-testid=import-dialog] button' });
  await waitForText(driver, 'Imported: Pet shop');
  await waitForText(driver, '✓ Pet shop: 2 requests in 2 REST services');
  await waitForText(driver, '✓ Test suite “Pet shop” with 2 test cases');
  await waitForText(driver, '✓ 2 scripts as script steps');
  await waitForText(driver, '✓ 1 description kept with their REST services and requests');
  await waitForText(driver, '– Pre-request script of “Health” doesn\'t compile (imported; its step fails until it is fixed): SyntaxError:');
  await clickText(driver, 'OK', { selector: 'button' });
  await waitForText(driver, 'Pet shop / Pets');
  const labels = await treeLabels(driver);
  assert.ok(labels.includes('Pet shop'), JSON.stringify(labels));
  assert.ok(labels.includes('Pet shop / Pets'), JSON.stringify(labels));
  // The folder's description shows with its service, where it can be edited.
  await (await rowOf(driver, 'Pet shop / Pets')).click();
  const description = await byTestId(driver, 'rest-description');
  await driver.wait(async () => (await description.getAttribute('value')) === 'Everything about pets', 10000);
  await description.click();
  await pressKeys(driver, 'Ctrl', 'End');
  await typeText(driver, ' and their owners');
  await (await rowOf(driver, 'Pet shop')).click();
  await (await rowOf(driver, 'Pet shop / Pets')).click();
  const again = await byTestId(driver, 'rest-description');
  await driver.wait(async () => (await again.getAttribute('value')) === 'Everything about pets and their owners', 10000);
});

test('Mod+I and the sidebar button open the dialog again; Escape and a press on the backdrop close it', async () => {
  const { driver } = app;
  // The window's menu owns the accelerator: the key goes through the X server like a keyboard's.
  pressWindowKeys('Mod', 'i');
  const dialog = await byTestId(driver, 'import-dialog');
  assert.ok(await dialog.isDisplayed());
  await pressKeys(driver, 'Escape');
  await driver.wait(async () => (await driver.findElements(By.css('[data-testid=import-dialog]'))).length === 0, 10000);
  // The sidebar's import button opens the same dialog, empty again.
  await (await byTestId(driver, 'sidebar-import')).click();
  const field = await byTestId(driver, 'import-location');
  assert.equal(await field.getAttribute('value'), '');
  // A selection dragged out of the field and let go over the backdrop leaves the dialog open;
  // a press on the backdrop closes it.
  await typeText(driver, 'https://example.test/spec.yaml');
  const corner = { origin: 'viewport', x: 5, y: 5 };
  await driver.actions({ async: true }).move({ origin: field }).press().move(corner).release().perform();
  assert.equal((await driver.findElements(By.css('[data-testid=import-dialog]'))).length, 1, 'the dialog stays open');
  await driver.actions({ async: true }).move(corner).press().release().perform();
  await driver.wait(async () => (await driver.findElements(By.css('[data-testid=import-dialog]'))).length === 0, 10000);
});

test('a WSDL file imported through the dialog shows its binding and operations in the tree', async () => {
  const { driver } = app;
  await clickText(driver, 'Import WSDL / OpenAPI …', { selector: '[data-testid=welcome] button' });
  await waitForText(driver, 'URL or file: WSDL');
  await typeText(driver, wsdl);
  await pressKeys(driver, 'Enter');
  await driver.wait(async () => (await driver.findElements(By.css('[data-testid=import-dialog]'))).length === 0, 15000);
  // Both bindings of the description, each with its operations, shown unfolded.
  const wanted = ['New project', 'OrderSoap', 'ärgern', 'Cancel', 'getOrder', 'OrderSoap12', 'getOrder'];
  await driver.wait(async () => JSON.stringify(await treeLabels(driver)) === JSON.stringify(wanted), 5000).catch(() => {});
  assert.deepEqual(await treeLabels(driver), wanted);
});

test('a SoapUI project chosen in the file dialog opens converted, with its report', async () => {
  const { driver } = app;
  const before = shownWindows();
  await clickText(driver, 'Import SoapUI Project …', { selector: '[data-testid=welcome] button' });
  // The desktop's own file dialog: a "/" opens its location field (and may take the key after it,
  // so the path starts with a second, harmless one).
  const dialog = await waitForNewWindow(before);
  execFileSync('xdotool', ['windowfocus', '--sync', dialog, 'type', '--delay', '20', `/${soapUiProject}`], { timeout: 20000 });
  execFileSync('xdotool', ['key', 'Return'], { timeout: 10000 });
  const question = await driver.wait(until.elementLocated(By.css('[data-testid=question]')), 20000);
  assert.equal(await (await question.findElement(By.css('[data-testid=question-title]'))).getText(), '“Shop” imported');
  await waitForText(driver, "The project isn't saved yet (Ctrl+S).");
  // The report: what was taken over, then what was not.
  const report = (await (await question.findElement(By.css('pre'))).getText()).split('\n');
  assert.deepEqual(report.slice(0, 3), ['✓ 1 SOAP interface with 2 operations', '✓ 2 requests', '✓ 1 WSDL definition (cache, usable offline)']);
  assert.ok(report.includes('– 2 test steps of type “jdbc” (not supported yet)'), report.join('\n'));
  await clickText(driver, 'OK', { selector: '[data-testid=question] button' });
  await driver.wait(async () => (await driver.findElements(By.css('[data-testid=question]'))).length === 0, 5000);
  assert.deepEqual(await treeLabels(driver), ['Shop', 'OrdersSoap12', 'Orders REST', 'Smoke', 'Orders Mock', 'Rest Mock']);
});
