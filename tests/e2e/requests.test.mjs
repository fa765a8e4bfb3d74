// Sending requests in the real window: a REST request made from a pasted address and a SOAP
// request of a project, each sent with Mod+Enter to a local server; the answer, the sent
// request and a SOAP fault as the page shows them.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { By, until } from 'selenium-webdriver';
import {
  byTestId,
  callBridge,
  clickText,
  findInTree,
  pressKeys,
  pressWindowKeys,
  refusingAddress,
  setProjectProperty,
  startWithProject,
  typeText,
  waitForText,
} from './harness.mjs';

const fixture = join(dirname(fileURLToPath(import.meta.url)), '../fixtures/requests/orders.velmora.yaml');

const envelope = (body) =>
  `<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>${body}</soap:Body></soap:Envelope>`;

// What the server answers, by method and path; every request it gets is kept.
const routes = {
  'GET /pets/7': () => [200, 'application/json', '{"id":7,"kind":"cat","tags":["a","b"]}'],
  'GET /image': () => [200, 'image/png', Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x41])],
  'GET /secret/image': () => [401, 'text/plain', 'no', { 'WWW-Authenticate': ['Basic realm="x"', 'Bearer, Basic'] }],
  'POST /pets': () => [201, 'application/json', '{"created":true}'],
  'GET /deep': () => [200, 'application/json', '['.repeat(100000) + ']'.repeat(100000)],
  'POST /orders': () => [200, 'text/xml;charset=UTF-8', envelope('<o:GetOrderResponse xmlns:o="urn:orders"><o:state>shipped</o:state></o:GetOrderResponse>')],
  'POST /fault': () => [
    500,
    'text/xml;charset=UTF-8',
    envelope('<soap:Fault><faultcode>soap:Server</faultcode><faultstring>Order 7 is locked</faultstring></soap:Fault>'),
  ],
};

let app;
let server;
let base;
const received = [];
const hanging = [];

before(async () => {
  server = createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      received.push({ method: request.method, url: request.url, headers: request.headers, body });
      // The first request to /hang gets no answer until the test ends, later ones do.
      if (request.url === '/hang' && hanging.length === 0) return hanging.push(response);
      const route = routes[`${request.method} ${request.url.split('?')[0]}`];
      const [status, type, text, headers = {}] = route ? route() : [404, 'text/plain', 'not here'];
      response.writeHead(status, { 'Content-Type': type, ...headers });
      response.end(text);
    });
  });
  app = await startWithProject({ server, fixture });
  base = `http://127.0.0.1:${app.port}`;
});

after(async () => {
  for (const response of hanging) response.destroy();
  await app?.close();
  server?.close();
});

// The text of the response pane's editor, as the page shows it.
const responseText = (driver) =>
  driver.executeScript("const e = document.querySelector('[data-testid=response-editor] .cm-content'); return e ? e.innerText : ''");

// A new REST request at `url` from the New REST request dialog (Mod+Shift+N), shown once its
// address shows in the preview.
async function newRestRequest(driver, url) {
  pressWindowKeys('Mod', 'Shift', 'n');
  await waitForText(driver, 'New REST request');
  // The address field has the focus.
  await typeText(driver, url);
  await clickText(driver, 'Create', { selector: '[data-testid=rest-new-dialog] button' });
  await waitForPreview(driver, url);
}

async function waitForResponseText(driver, wanted, timeoutMs = 10000) {
  let last = '';
  await driver
    .wait(async () => {
      last = await responseText(driver);
      return wanted instanceof RegExp ? wanted.test(last) : last.includes(wanted);
    }, timeoutMs)
    .catch(() => assert.fail(`the response pane shows ${JSON.stringify(last)}, not ${wanted}`));
  return last;
}

const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');

// After Create the new request's view shows its URL; an earlier request's view may still be
// on its way out, so wait for this one's preview instead of the view's mere presence.
const waitForPreview = (driver, url) => waitForText(driver, new RegExp(`^${escaped(url)}$`));


test('a REST request made from a pasted address is sent with Mod+Enter; status, pretty body and sent request show', async () => {
  const { driver } = app;
  pressWindowKeys('Mod', 'Shift', 'n');
  await waitForText(driver, 'New REST request');
  // The address field has the focus.
  await typeText(driver, `${base}/pets/7?kind=cat`);
  await clickText(driver, 'Create', { selector: '[data-testid=rest-new-dialog] button' });
  await waitForPreview(driver, `${base}/pets/7?kind=cat`);
  assert.equal(await (await byTestId(driver, 'rest-path')).getText(), '/pets/7');

  await (await byTestId(driver, 'endpoint')).click();
  await pressKeys(driver, 'Mod', 'Enter');
  await waitForText(driver, '200 OK');
  const pretty = await waitForResponseText(driver, '"kind": "cat"');
  assert.match(pretty, /^\{\n {2}"id": 7,\n {2}"kind": "cat",\n {2}"tags": \[/);
  // With the request's editors open the window itself has nothing to scroll.
  const [pageHeight, windowHeight] = await driver.executeScript('return [document.documentElement.scrollHeight, window.innerHeight]');
  assert.ok(pageHeight <= windowHeight, `the page is ${pageHeight} px tall in a window of ${windowHeight} px`);

  await clickText(driver, 'Sent');
  const sent = await waitForResponseText(driver, 'GET ');
  assert.equal(sent.split('\n')[0], `GET ${base}/pets/7?kind=cat`);
  await clickText(driver, 'cURL', { selector: 'button' });
  await waitForText(driver, 'cURL copied');
  const copied = await callBridge(driver, 'shell_clipboard_read', {});
  assert.match(copied.value, new RegExp(`^curl '?${escaped(base)}/pets/7\\?kind=cat'?`));
  assert.ok(received.some((r) => r.method === 'GET' && r.url === '/pets/7?kind=cat'));

  // With the focus in the tree, Mod+Enter sends the selected request as well.
  const sentBefore = received.filter((r) => r.url === '/pets/7?kind=cat').length;
  await (await driver.findElement(By.css('[data-testid=tree-row][aria-selected=true]'))).click();
  await pressKeys(driver, 'Mod', 'Enter');
  await driver.wait(() => received.filter((r) => r.url === '/pets/7?kind=cat').length > sentBefore, 10000);
});

test('a SOAP request of the project is sent with Mod+Enter to the address set in the project view; a fault shows as a fault', async () => {
  const { driver } = app;
  // The endpoint is ${#Project#host}/orders: set the host in the project overview.
  await setProjectProperty(driver, 'Orders', base);
  await findInTree(driver, 'Order 7');
  await byTestId(driver, 'request-view');

  // Format writes the body with three blanks per level.
  await clickText(driver, 'Format', { selector: 'button' });
  const bodyText = () => driver.executeScript("return document.querySelector('[data-testid=body-editor] .cm-content').innerText");
  await driver.wait(async () => (await bodyText()).includes('\n   <soapenv:Header/>'), 5000);

  await (await driver.findElement(By.css('[data-testid=body-editor] .cm-content'))).click();
  await pressKeys(driver, 'Mod', 'Enter');
  await waitForText(driver, '200 OK');
  const pretty = await waitForResponseText(driver, 'shipped');
  assert.match(pretty, /\n {4}<o:GetOrderResponse xmlns:o="urn:orders">\n {6}<o:state>shipped<\/o:state>\n/);
  const order = received.find((r) => r.url === '/orders');
  assert.equal(order.headers.soapaction, '"urn:orders/GetOrder"');
  assert.match(order.body, /<o:id>7<\/o:id>/);

  await clickText(driver, 'Sent');
  const sent = await waitForResponseText(driver, 'POST ');
  assert.equal(sent.split('\n')[0], `POST ${base}/orders`);
  assert.match(sent, /^SOAPAction: "urn:orders\/GetOrder"$/m);

  // The same request against an address that answers with a fault; Enter in the field sends.
  const endpoint = await byTestId(driver, 'endpoint');
  await endpoint.click();
  await pressKeys(driver, 'Mod', 'a');
  await typeText(driver, '${#Project#host}/fault');
  await pressKeys(driver, 'Enter');
  await waitForText(driver, 'SOAP-Fault: soap:Server');
  await waitForText(driver, 'Order 7 is locked');
  assert.match(await (await byTestId(driver, 'response-status')).getText(), /^500\b/);

  // The request goes into a test: a new suite with its first case gets a step for it.
  await (await byTestId(driver, 'add-as-step')).click();
  await clickText(driver, 'New test suite', { selector: '[role=menuitem]' });
  await waitForText(driver, 'Added as step “Order 7”');
});

test('a binary answer shows as a summary and as hex; unresolved placeholders and a 401 are explained', async () => {
  const { driver } = app;
  await newRestRequest(driver, `${base}/image`);

  // A query parameter whose value names a property the project doesn't have.
  await clickText(driver, 'Add parameter');
  const names = await driver.findElements(By.css('[data-testid=param-name]'));
  await names[names.length - 1].click();
  await typeText(driver, 'size');
  const values = await driver.findElements(By.css('[data-testid=param-value]'));
  await values[values.length - 1].click();
  await typeText(driver, '${#Project#size}');
  await pressKeys(driver, 'Mod', 'Enter');

  await waitForText(driver, 'Binary content (image/png), 17 bytes');
  await waitForText(driver, 'Unresolved, sent as empty text:');
  await waitForText(driver, '${#Project#size}');
  assert.ok(received.some((r) => r.url === '/image?size='));
  await clickText(driver, 'Show as hex');
  const hex = await waitForResponseText(driver, '00000000');
  assert.equal(hex.split('\n')[0], '00000000  89 50 4e 47 0d 0a 1a 0a  00 00 00 0d 49 48 44 52 |.PNG........IHDR|');
  await clickText(driver, 'Back to summary');
  await waitForText(driver, 'Show as text anyway');

  // The same request against a base address that wants credentials.
  const endpoint = await byTestId(driver, 'endpoint');
  await endpoint.click();
  await pressKeys(driver, 'Mod', 'a');
  await typeText(driver, `${base}/secret`);
  await pressKeys(driver, 'Enter');
  await waitForText(driver, 'The server requires authentication (Basic, Bearer).');
  await waitForText(driver, "Set it in the request's Authentication tab or in the project overview.");
  assert.match(await (await byTestId(driver, 'response-status')).getText(), /^401\b/);

  // Nothing listens there: the failure shows in the response pane instead of an answer.
  const refusing = await refusingAddress();
  try {
    await endpoint.click();
    await pressKeys(driver, 'Mod', 'a');
    await typeText(driver, `http://${refusing.host}`);
    await pressKeys(driver, 'Enter');
    const error = await byTestId(driver, 'response-error');
    await driver.wait(async () => (await error.getText()).trim() !== '', 10000);
    const [port] = refusing.host.split(':').slice(1);
    const lines = (await error.getText()).trim().split('\n');
    assert.deepEqual(lines.slice(0, 2), [
      `Verbindung fehlgeschlagen: error sending request for url (http://${refusing.host}/image?size=)`,
      "  → Couldn't connect to server",
    ]);
    assert.match(lines[2], new RegExp(`^  → Failed to connect to 127\\.0\\.0\\.2 port ${port} after \\d+ ms: Couldn't connect to server$`));
    assert.equal(lines.length, 3);
    assert.equal((await driver.findElements(By.css('[data-testid=response-status]'))).length, 0);
  } finally {
    await refusing.close();
  }
});

test('an answer nested 100,000 levels deep shows as received with a note, and the window goes on working', async () => {
  const { driver } = app;
  await newRestRequest(driver, `${base}/deep`);
  await (await byTestId(driver, 'endpoint')).click();
  await pressKeys(driver, 'Mod', 'Enter');
  await waitForText(driver, '200 OK');
  const note = await byTestId(driver, 'response-note');
  assert.equal((await note.getText()).trim(), 'Not formatted: nested deeper than 256 levels');
  await waitForResponseText(driver, '[[[[');
  const lines = await driver.executeScript("return document.querySelectorAll('[data-testid=response-editor] .cm-line').length");
  assert.equal(lines, 1, 'the body is shown on one line, as received');
  // The Raw tab needs no note; the engine still answers the next send.
  await clickText(driver, 'Raw');
  await driver.wait(async () => (await driver.findElements(By.css('[data-testid=response-note]'))).length === 0, 10000);
  const before = received.filter((r) => r.url === '/deep').length;
  await (await byTestId(driver, 'endpoint')).click();
  await pressKeys(driver, 'Mod', 'Enter');
  await driver.wait(() => received.filter((r) => r.url === '/deep').length > before, 10000);
  await waitForText(driver, '200 OK');
});

test('a send that gets no answer is cancelled with its button; the pane says so and the next send works', async () => {
  const { driver } = app;
  await newRestRequest(driver, `${base}/hang`);
  await clickText(driver, 'Send', { selector: 'button' });
  // While it waits, Send is off and the cancel button (found by its label) is there.
  const cancel = await driver.wait(until.elementLocated(By.css('button[aria-label="Cancel sending"]')), 10000);
  await driver.wait(() => received.some((r) => r.url === '/hang'), 10000);
  assert.equal(await (await driver.findElement(By.xpath("//button[normalize-space()='Send']"))).isEnabled(), false);
  await cancel.click();
  const error = await byTestId(driver, 'response-error');
  await driver.wait(async () => (await error.getText()).trim() === 'Cancelled', 10000);
  await driver.wait(async () => (await driver.findElements(By.css('button[aria-label="Cancel sending"]'))).length === 0, 5000);
  assert.equal(await (await driver.findElement(By.xpath("//button[normalize-space()='Send']"))).isEnabled(), true);
  await clickText(driver, 'Send', { selector: 'button' });
  await waitForText(driver, '404 Not Found');
  assert.equal(received.filter((r) => r.url === '/hang').length, 2);
});

test('a cURL command pasted into the dialog becomes a request with its method, headers and body', async () => {
  const { driver } = app;
  const command = `# from the docs\ncurl -X POST '${base}/pets' \\\n  -H 'X-Trace: 42' \\\n  -H 'Content-Type: application/json; charset=utf-8' \\\n  --data-raw '{"name":"Rex"}' --compressed --digest -u anna:pw -b jar.txt`;
  assert.deepEqual(await callBridge(driver, 'shell_clipboard_write', { text: command }), { ok: true, value: null });
  pressWindowKeys('Mod', 'Shift', 'n');
  await waitForText(driver, 'New REST request');
  await pressKeys(driver, 'Mod', 'v');
  await waitForText(driver, `cURL detected: POST ${base}/pets · 2 headers · with body · Digest Auth`);
  // A cookie file is no cookie: said, not sent.
  await waitForText(driver, 'Not imported: -b jar.txt');
  await clickText(driver, 'Create', { selector: '[data-testid=rest-new-dialog] button' });
  await waitForPreview(driver, `${base}/pets`);
  assert.equal(await (await byTestId(driver, 'rest-method')).getAttribute('value'), 'POST');

  // A POST opens on its body; Mod+Enter in the editor sends.
  await (await driver.findElement(By.css('[data-testid=body-editor] .cm-content'))).click();
  await pressKeys(driver, 'Mod', 'Enter');
  await waitForText(driver, '201 Created');
  const created = received.find((r) => r.method === 'POST' && r.url === '/pets');
  assert.equal(created.body, '{"name":"Rex"}');
  assert.equal(created.headers['x-trace'], '42');
  // The Content-Type keeps its parameters.
  assert.equal(created.headers['content-type'], 'application/json; charset=utf-8');
});

test('an interface shows its overview: SOAP version, operations, description address and endpoints', async () => {
  const { driver } = app;
  await clickText(driver, 'OrdersBinding', { selector: '[data-testid=tree-row] *' });
  const view = await byTestId(driver, 'soap-node-view');
  const text = await view.getText();
  assert.match(text, /SOAP version\s+SOAP 1\.1/);
  assert.match(text, /Operations\s+1 operation\s/);
  assert.equal(await (await byTestId(driver, 'soap-wsdl')).getText(), 'http://localhost/orders?wsdl');
  assert.match(text, /\$\{#Project#host\}\/orders/);
  assert.equal((await driver.findElements(By.css('[data-testid=soap-mock]'))).length, 1);
});

test('a new request of an operation starts from a fresh sample of the stored description', async () => {
  const { driver } = app;
  const filter = await byTestId(driver, 'tree-filter');
  await filter.click();
  await pressKeys(driver, 'Mod', 'a');
  await typeText(driver, 'GetOrder');
  // The row's own "New request" button, shown while the pointer is over the row.
  const row = await driver.wait(
    until.elementLocated(By.xpath("//*[@data-testid='tree-row'][.//*[@data-testid='tree-label' and normalize-space()='GetOrder']]")),
    10000,
  );
  await driver.actions({ async: true }).move({ origin: row }).perform();
  const add = await row.findElement(By.css('[data-testid=tree-button-new-request]'));
  await driver.wait(until.elementIsVisible(add), 5000);
  await add.click();
  await (await byTestId(driver, 'request-tab-body')).click();
  const body = () =>
    driver.executeScript("const e = document.querySelector('[data-testid=body-editor] .cm-content'); return e ? e.innerText : ''");
  let last = '';
  await driver
    .wait(async () => /GetOrder>/.test((last = await body())) && /id>\?</.test(last), 10000)
    .catch(() => assert.fail(`the body shows ${JSON.stringify(last)}`));
  // Not the first request's body.
  assert.doesNotMatch(last, /id>7</);
});

test('Regenerate puts a fresh sample of the description in place of an edited body', async () => {
  const { driver } = app;
  // A SOAP request of the project's interface, found through the tree's filter.
  await findInTree(driver, 'Order 7', 'Order 7', '[data-testid=tree-row][data-kind=request]');
  await byTestId(driver, 'body-editor');
  const body = () =>
    driver.executeScript("const e = document.querySelector('[data-testid=body-editor] .cm-content'); return e ? e.innerText : ''");
  await (await driver.findElement(By.css('[data-testid=body-editor] .cm-content'))).click();
  await pressKeys(driver, 'Mod', 'a');
  await typeText(driver, '<edited/>');
  await driver.wait(async () => (await body()).includes('<edited/>'), 5000);
  await (await driver.findElement(By.css('button[aria-label="Regenerate sample request from the WSDL"]'))).click();
  let last = '';
  await driver
    .wait(async () => /GetOrder>/.test((last = await body())) && /id>\?</.test(last), 10000)
    .catch(() => assert.fail(`the body shows ${JSON.stringify(last)}`));
  assert.doesNotMatch(last, /edited/);
});
