// A person makes mock services from a REST service and a SOAP interface, starts them from the tree,
// calls them with curl and reads the request in the service's live log.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import { By, Key, until } from 'selenium-webdriver';
import { clickRowButton, clickText, openProjectCopy, pressKeys, rowMenu, startApp, startMockOnFreePort, typeWindowText, unfold, waitForText } from './harness.mjs';

const fixture = new URL('../fixtures/shop.velmora.yaml', import.meta.url).pathname;
const ordersFixture = new URL('../fixtures/requests/orders.velmora.yaml', import.meta.url).pathname;

let app;
before(async () => {
  app = await startApp();
});
after(async () => {
  await app?.close();
});

test('a mock made from a REST service answers curl and shows the request in its log', async () => {
  const { driver } = app;
  await openProjectCopy(app, { fixture });

  await clickRowButton(driver, 'Pets', 'mock');
  await waitForText(driver, 'Stopped');
  const view = await driver.findElement(By.css('[data-testid=mock-service-view]'));
  assert.match(await view.getText(), /Pets Mock/);

  // A port nobody uses, typed into the port field; started from the tree.
  const portField = await driver.findElement(By.css('[data-testid=mock-port]'));
  const port = await startMockOnFreePort(driver, portField, () => clickRowButton(driver, 'Pets Mock', 'mock-start'));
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
  // The time ("5:22:55 AM") stays on one line.
  const timeLines = await driver.executeScript(
    `const range = document.createRange(); range.selectNodeContents(arguments[0]); return range.getClientRects().length;`,
    await rows[0].findElement(By.css('.time')),
  );
  assert.equal(timeLines, 1);
  await rows[1].click();
  await waitForText(driver, 'GET /pets · in sequence (#1) ·');
  assert.match(await driver.findElement(By.css('[data-testid=mock-log-text]')).getText(), /^GET \/pets\?limit=3\n/);
  await clickText(driver, 'Response', { selector: '[role=tab]' });
  await driver.wait(async () => /^HTTP 200\nContent-Type: application\/json/.test(await driver.findElement(By.css('[data-testid=mock-log-text]')).getText()), 5000);

  // Mod+Enter is the view's start/stop: Ctrl on Linux, never the Meta key.
  await pressKeys(driver, 'Meta', 'Enter');
  await waitForText(driver, 'Stopped', 1000).then(
    () => assert.fail('Meta+Enter stopped the mock'),
    () => undefined,
  );
  await pressKeys(driver, 'Ctrl', 'Enter');
  await waitForText(driver, 'Stopped');
  assert.throws(() => execFileSync('curl', ['-s', '-m', '5', '--noproxy', '*', `http://127.0.0.1:${port}/pets`]));
});

test('mocks made from the context menus answer: the service, its operations and responses are complete', async () => {
  const { driver } = app;
  await openProjectCopy(app, { fixture });

  // The new service comes with its first operation, which is shown.
  await rowMenu(driver, 'Shop', 'New mock service');
  await waitForText(driver, 'Response 1');
  await rowMenu(driver, 'Mock service', 'New SOAP operation');
  await rowMenu(driver, 'Mock service', 'New REST operation');
  await clickText(driver, 'Mock service', { selector: '[data-testid=tree-label]' });
  const operations = await driver.wait(until.elementLocated(By.css('[data-testid=mock-operations]')), 10000);
  await driver.wait(async () => (await operations.findElements(By.css('li'))).length === 3, 5000);
  const items = await operations.findElements(By.css('li'));
  const lines = await Promise.all(items.map(async (item) => (await item.getText()).replace(/\s+/g, ' ').trim()));
  assert.deepEqual(lines, ['GET GET / 1 response', 'SOAP Operation 1 response', 'GET GET / 2 1 response']);

  // A new response from the operation's menu lands beside the first.
  await rowMenu(driver, 'GET /', 'New response');
  await waitForText(driver, 'Response 2');

  // The name is made unique when the field is left or Enter pressed, not while typing: with
  // "ab" taken, typing "abc" gives "abc", and "ab" becomes "ab 2" once the field is left.
  const rename = async (from, text, key) => {
    await clickText(driver, from, { selector: '[data-testid=tree-row][data-kind=mockResponse] [data-testid=tree-label]' });
    const nameField = await driver.wait(until.elementLocated(By.css('[data-testid=mock-response-name]')), 10000);
    await driver.wait(async () => (await nameField.getAttribute('value')) === from, 5000);
    await nameField.click();
    await nameField.sendKeys(Key.END, Key.BACK_SPACE.repeat(from.length), text);
    await pressKeys(driver, key);
    await clickText(driver, key === 'Enter' ? text : `${text} 2`, { selector: '[data-testid=tree-label]' });
  };
  await rename('Response 2', 'ab', 'Enter');
  await rename('Response 1', 'abc', 'Enter');
  await rename('abc', 'ab', 'Tab');

  await clickText(driver, 'Mock service', { selector: '[data-testid=tree-label]' });
  const portField = await driver.wait(until.elementLocated(By.css('[data-testid=mock-port]')), 10000);
  const port = await startMockOnFreePort(driver, portField, () => clickText(driver, 'Start', { selector: '[data-testid=mock-start-stop]' }));
  const status = execFileSync('curl', ['-s', '-m', '10', '--noproxy', '*', '-o', '/dev/null', '-w', '%{http_code}', `http://127.0.0.1:${port}/mock`]).toString();
  assert.equal(status, '200');
  await clickText(driver, 'Stop', { selector: '[data-testid=mock-start-stop]' });
  await waitForText(driver, 'Stopped');
});

test('a SOAP mock made from an interface row answers a call of its operation with the sample response', async () => {
  const { driver } = app;
  await openProjectCopy(app, { fixture: ordersFixture });

  await clickRowButton(driver, 'OrdersBinding', 'mock');
  await waitForText(driver, 'Stopped');
  const view = await driver.findElement(By.css('[data-testid=mock-service-view]'));
  assert.match(await view.getText(), /^OrdersBinding Mock\b/);
  assert.match(await view.getText(), /\bSOAP GetOrder 1 response\b/);
  const portField = await driver.wait(until.elementLocated(By.css('[data-testid=mock-port]')), 10000);
  const port = await startMockOnFreePort(driver, portField, () => clickText(driver, 'Start', { selector: '[data-testid=mock-start-stop]' }));
  const url = await driver.findElement(By.css('[data-testid=mock-url]')).getText();
  assert.equal(url, `http://localhost:${port}/OrdersBinding`);

  const call = `<soapenv:Envelope xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/" xmlns:o="urn:orders"><soapenv:Body><o:GetOrder><o:id>7</o:id></o:GetOrder></soapenv:Body></soapenv:Envelope>`;
  const answer = execFileSync('curl', ['-s', '-m', '10', '--noproxy', '*', '-w', '\n%{http_code} %{content_type}', '-H', 'Content-Type: text/xml; charset=utf-8', '-H', 'SOAPAction: "urn:orders/GetOrder"', '--data-binary', call, url.replace('localhost', '127.0.0.1')]).toString();
  // The operation's sample response from the description, as a SOAP 1.1 answer.
  assert.equal(
    answer,
    [
      '<soapenv:Envelope xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/" xmlns:tns="urn:orders">',
      '   <soapenv:Header/>',
      '   <soapenv:Body>',
      '      <tns:GetOrderResponse>',
      '         <tns:state>?</tns:state>',
      '      </tns:GetOrderResponse>',
      '   </soapenv:Body>',
      '</soapenv:Envelope>',
      '200 text/xml;charset=UTF-8',
    ].join('\n'),
  );
  // The call in the service's log.
  const row = await driver.wait(until.elementLocated(By.css('[data-testid=mock-log-row]')), 10000);
  assert.match(await row.getText(), /POST\s+\/OrdersBinding\s+200/);
  await clickText(driver, 'Stop', { selector: '[data-testid=mock-start-stop]' });
  await waitForText(driver, 'Stopped');
});

test("a mock response's path parameter reads as known in its body; an unknown project property is marked", async () => {
  const { driver } = app;
  const mocks = new URL('../fixtures/mocks/orders-mock.velmora.yaml', import.meta.url).pathname;
  await openProjectCopy(app, { fixture: mocks });
  await unfold(driver, 'Orders Mock', 'GET /orders/{id}');
  await unfold(driver, 'GET /orders/{id}', 'Response 1');
  await clickText(driver, 'Response 1', { selector: '[data-testid=tree-label]' });
  // The body reads {"id": "${id}", "shop": "${#Project#shop}"}: both are filled when a request comes.
  const content = await driver.wait(until.elementLocated(By.css('[data-testid=mock-response-body] .cm-content')), 10000);
  await content.click();
  await pressKeys(driver, 'Mod', 'End');
  // Through the X server: WebDriver's typing loses Shift after the context menus of the tests before.
  typeWindowText(' ${#Project#nowhere}');
  await pressKeys(driver, 'Escape');
  const mark = (name, missing) =>
    `//*[@data-testid='mock-response-body']//span[contains(@class,'cm-ph-mark') and ${missing ? '' : 'not('}contains(@class,'cm-ph-missing')${missing ? '' : ')'} and .='\${${name}}']`;
  await driver.wait(until.elementLocated(By.xpath(mark('#Project#nowhere', true))), 5000);
  for (const name of ['id', '#Project#shop']) assert.equal((await driver.findElements(By.xpath(mark(name, false)))).length, 1, name);
});
