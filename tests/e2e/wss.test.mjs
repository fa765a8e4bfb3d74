// WS-Security in the real window: a SOAP request gets its own UsernameToken in the
// Authentication tab, is sent to a local server, and the Sent tab shows the header.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { byTestId, clickText, findInTree, pressKeys, setProjectProperty, startWithProject, typeText, waitForText } from './harness.mjs';

const fixture = join(dirname(fileURLToPath(import.meta.url)), '../fixtures/requests/orders.velmora.yaml');
const answer =
  '<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body><ok/></soap:Body></soap:Envelope>';

let app;
let server;
let base;
const received = [];

before(async () => {
  server = createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      received.push({ url: request.url, body });
      response.writeHead(200, { 'Content-Type': 'text/xml;charset=UTF-8' });
      response.end(answer);
    });
  });
  app = await startWithProject({ server, fixture });
  base = `http://127.0.0.1:${app.port}`;
});

after(async () => {
  await app?.close();
  server?.close();
});

const responseText = (driver) =>
  driver.executeScript("const e = document.querySelector('[data-testid=response-editor] .cm-content'); return e ? e.innerText : ''");

test('a UsernameToken set in the Authentication tab is sent, and the Sent tab shows the Security header', async () => {
  const { driver } = app;
  await setProjectProperty(driver, 'Orders', base);
  await findInTree(driver, 'Order 7');
  await byTestId(driver, 'request-view');

  await (await byTestId(driver, 'request-tab-auth')).click();
  await byTestId(driver, 'wss-editor');
  await waitForText(driver, 'The project has no WS-Security set.');
  await clickText(driver, 'Own settings', { selector: '[data-testid=wss-editor] label' });
  await (await byTestId(driver, 'wss-username')).click();
  await typeText(driver, 'anna');
  await (await byTestId(driver, 'wss-password')).click();
  await typeText(driver, 'geheim');
  await (await byTestId(driver, 'wss-timestampTtl')).click();
  await typeText(driver, '120');

  await pressKeys(driver, 'Mod', 'Enter');
  await waitForText(driver, '200 OK');
  await driver.wait(() => received.some((r) => r.url === '/orders'), 10000);
  const body = received.find((r) => r.url === '/orders').body;
  const nonce = body.match(/<wsse:Nonce[^>]*>([^<]+)</)[1];
  const created = body.match(/<wsse:UsernameToken[^]*?<wsu:Created>([^<]+)</)[1];
  const digest = createHash('sha1')
    .update(Buffer.concat([Buffer.from(nonce, 'base64'), Buffer.from(created + 'geheim')]))
    .digest('base64');
  assert.match(body, new RegExp(`#PasswordDigest">${digest.replace(/[+/]/g, '\\$&')}</wsse:Password>`));
  assert.match(body, /<wsu:Timestamp [^>]*><wsu:Created>[^<]+<\/wsu:Created><wsu:Expires>/);

  await clickText(driver, 'Sent');
  let sent = '';
  await driver
    .wait(async () => (sent = await responseText(driver)).includes('wsse:Security'), 10000)
    .catch(() => assert.fail(`the Sent tab shows ${JSON.stringify(sent)}`));
  assert.match(sent, /soapenv:mustUnderstand="1"/);
  assert.match(sent, /<wsse:Username>anna<\/wsse:Username>/);
});
