import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';
import { callBridge, listenOnFreePort, startApp } from './harness.mjs';

let app;
let server;
let base;
const seen = [];

before(async () => {
  server = createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      seen.push({ method: request.method, url: request.url, headers: request.rawHeaders, body });
      if (request.url === '/missing') {
        response.writeHead(404, { 'Content-Type': 'text/plain' });
        response.end('nothing here');
        return;
      }
      response.writeHead(200, 'Fine', { 'Content-Type': 'application/xml; charset="ISO-8859-1"' });
      response.end(Buffer.from([0x3c, 0x61, 0x3e, 0xe4, 0x3c, 0x2f, 0x61, 0x3e]));
    });
  });
  base = `http://127.0.0.1:${await listenOnFreePort(server)}`;
  app = await startApp();
});

after(async () => {
  await app?.close();
  await new Promise((done) => server?.close(done) ?? done());
});

test('the page sends http_request through the bridge and gets the response record', async () => {
  const request = { method: 'post', url: `${base}/orders`, headers: [['X-Rep', '1'], ['X-Rep', '2']], body: 'ä', timeoutMs: 5000 };
  const reply = await callBridge(app.driver, 'http_request', { request });
  assert.equal(reply.ok, true, reply.error);
  const response = reply.value;
  assert.equal(response.status, 200);
  assert.equal(response.statusText, 'OK');
  assert.equal(response.body, '<a>ä</a>');
  assert.equal(response.size, 8);
  // The bytes as sent: latin-1 is not UTF-8 text.
  assert.equal(response.bodyBase64, 'PGE+5DwvYT4=');
  assert.deepEqual(response.headers.find(([name]) => name === 'content-type'), ['content-type', 'application/xml; charset="ISO-8859-1"']);
  const sent = seen.at(-1);
  assert.equal(sent.method, 'POST');
  assert.equal(sent.body, 'ä');
  const reps = [];
  for (let i = 0; i < sent.headers.length; i += 2) if (sent.headers[i] === 'X-Rep') reps.push(sent.headers[i + 1]);
  assert.deepEqual(reps, ['1', '2']);
});

test('an error status is an answer and bad input is a failure text', async () => {
  const missing = await callBridge(app.driver, 'http_request', { request: { method: 'GET', url: `${base}/missing`, headers: [] } });
  assert.equal(missing.ok, true, missing.error);
  assert.equal(missing.value.status, 404);
  assert.equal(missing.value.statusText, 'Not Found');
  const before = seen.length;
  const method = await callBridge(app.driver, 'http_request', { request: { method: 'GE T', url: base, headers: [] } });
  assert.equal(method.ok, false);
  assert.equal(method.error, 'Ungültige HTTP-Methode: GE T');
  const header = await callBridge(app.driver, 'http_request', { request: { method: 'GET', url: base, headers: [['X', 'a\nb']] } });
  assert.equal(header.ok, false);
  assert.match(header.error, /^Ungültiger Request: /);
  assert.equal(seen.length, before, 'nothing was sent');
});

test('load_resource fetches a document and reports an error status', async () => {
  const doc = await callBridge(app.driver, 'load_resource', { url: `${base}/service.wsdl` });
  assert.equal(doc.ok, true, doc.error);
  assert.equal(doc.value, '<a>ä</a>');
  const missing = await callBridge(app.driver, 'load_resource', { url: `${base}/missing` });
  assert.equal(missing.ok, false);
  assert.equal(missing.error, `${base}/missing lieferte HTTP 404 Not Found`);
});
