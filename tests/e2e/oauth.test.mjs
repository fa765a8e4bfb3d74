// OAuth 2.0 in the real window: the project's authentication set to OAuth 2.0 against a real
// local authorization server (npm oauth2-mock-server from tests/peers), "Get new token" shows
// the token's expiry, scopes and unverified claims, a REST request goes out with the token,
// a wrong client secret shows the server's refusal, "Save token in project" writes the token into
// the file and "Clear token" forgets it (and takes it out of the file). The device grant shows its
// code while it polls and can be cancelled, in the editor and as a notice when a send needs it; the
// authorization code grant signs in through headless Chromium standing in for the system browser.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { By } from 'selenium-webdriver';
import { byTestId, callBridge, clickText, listenOnFreePort, pressKeys, pressWindowKeys, quickOpen, startWithProject, typeText, waitForText } from './harness.mjs';

const peers = join(dirname(fileURLToPath(import.meta.url)), '../peers');
const installed = existsSync(join(peers, 'node_modules/oauth2-mock-server/package.json'));

let app;
let folder;
let authServer;
let resource;
let tokenUrl;
const authorizations = [];

async function startAuthServer() {
  const portFile = join(folder, 'oauth-port');
  authServer = spawn(process.execPath, [join(peers, 'oauth_server.mjs'), '--port-file', portFile], { stdio: ['pipe', 'inherit', 'inherit'] });
  const deadline = Date.now() + 20000;
  while (!existsSync(portFile)) {
    if (Date.now() > deadline) throw new Error('the OAuth 2.0 test server did not start');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  tokenUrl = `http://127.0.0.1:${readFileSync(portFile, 'utf8')}/token`;
}

const project = (api) => `# Velmora-Projekt
velmora: 1
id: 6c1f2a3b-4d5e-4f60-8a71-92b3c4d5e601
name: Shop
interfaces: []
restServices:
  - id: 6c1f2a3b-4d5e-4f60-8a71-92b3c4d5e602
    name: Orders
    endpoints:
      - ${api}
    resources:
      - id: 6c1f2a3b-4d5e-4f60-8a71-92b3c4d5e603
        name: /orders
        path: /orders
        methods:
          - id: 6c1f2a3b-4d5e-4f60-8a71-92b3c4d5e604
            name: GET
            method: GET
            requests:
              - id: 6c1f2a3b-4d5e-4f60-8a71-92b3c4d5e605
                name: List orders
                endpoint: ${api}
                timeoutMs: 60000
definitions: {}
`;

// A device authorization server (RFC 8628) as small as the flow needs: each /device call hands
// out a new device code; /token says authorization_pending until the test approves that code.
const device = { approved: new Set(), polls: [], issued: 0 };
let deviceServer;
let deviceBase;

function startDeviceServer() {
  deviceServer = createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      const form = new URLSearchParams(body);
      const json = (status, value) => {
        response.writeHead(status, { 'Content-Type': 'application/json' });
        response.end(JSON.stringify(value));
      };
      if (request.url === '/device') {
        device.issued += 1;
        return json(200, { device_code: `dc-${device.issued}`, user_code: `WDJB-MJH${device.issued}`, verification_uri: `${deviceBase}/activate`, interval: 1, expires_in: 120 });
      }
      const code = form.get('device_code');
      device.polls.push({ code, at: Date.now() });
      if (!device.approved.has(code)) return json(400, { error: 'authorization_pending' });
      json(200, { access_token: `device-token-${code}`, token_type: 'Bearer', expires_in: 600, scope: 'devices' });
    });
  });
  return listenOnFreePort(deviceServer).then((port) => (deviceBase = `http://127.0.0.1:${port}`));
}

// The system browser, as the app opens it (`xdg-open` with the address as its one argument):
// a stand-in first on PATH that writes down its arguments and lets headless Chromium load the
// address, so the authorization server's redirect reaches the app's loopback listener.
const chromium = '/usr/bin/chromium';
const browserLog = () => join(folder, 'xdg-open.log');

function installBrowserStandIn() {
  const bin = join(folder, 'bin');
  mkdirSync(bin);
  const sandbox = process.geteuid?.() === 0 ? ' --no-sandbox' : '';
  writeFileSync(
    join(bin, 'xdg-open'),
    `#!/bin/sh
printf '%s\\n' "$#" "$@" > '${browserLog()}'
exec timeout 60 ${chromium} --headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update --disable-sync${sandbox} --user-data-dir='${join(folder, 'chromium')}' --dump-dom "$1" > '${join(folder, 'chromium.out')}' 2>&1
`,
  );
  chmodSync(join(bin, 'xdg-open'), 0o755);
  process.env.PATH = `${bin}:${process.env.PATH}`;
}

before(async () => {
  if (!installed) return;
  await startDeviceServer();
  folder = mkdtempSync(join(tmpdir(), 'velmora-oauth-'));
  await startAuthServer();
  installBrowserStandIn();
  resource = createServer((request, response) => {
    authorizations.push(request.headers.authorization ?? '');
    response.writeHead(200, { 'Content-Type': 'application/json' });
    response.end('{"orders":[]}');
  });
  app = await startWithProject({ server: resource, yaml: (port) => project(`http://127.0.0.1:${port}`), name: 'shop.velmora.yaml' });
});

after(async () => {
  await app?.close();
  resource?.close();
  deviceServer?.close();
  authServer?.kill('SIGTERM');
  if (folder) rmSync(folder, { recursive: true, force: true });
});


async function typeInto(driver, id, text) {
  const field = await byTestId(driver, id);
  await field.click();
  await pressKeys(driver, 'Mod', 'a');
  await typeText(driver, text);
}

test('a token from the local authorization server is shown and sent with a REST request', { skip: !installed && 'npm oauth2-mock-server is not installed' }, async () => {
  const { driver } = app;
  await clickText(driver, 'Shop', { selector: '[data-testid=tree-row] *' });
  await byTestId(driver, 'project-view');
  await clickText(driver, 'OAuth 2.0', { selector: '[data-testid=auth-editor] label' });
  // The issuer's OpenID configuration names the token URL.
  await typeInto(driver, 'oauth2-issuer', tokenUrl.replace(/\/token$/, ''));
  await (await byTestId(driver, 'oauth2-discover')).click();
  await driver
    .wait(async () => (await (await byTestId(driver, 'oauth2-tokenUrl')).getAttribute('value')).endsWith('/token'), 10000)
    .catch(async () => assert.fail(`no token URL discovered: ${await (await byTestId(driver, 'oauth2-token')).getText()}`));
  await typeInto(driver, 'oauth2-clientId', 'velmora-test');
  await typeInto(driver, 'oauth2-clientSecret', 'wrong');
  await typeInto(driver, 'oauth2-scope', 'orders:read');

  await (await byTestId(driver, 'oauth2-get-token')).click();
  await waitForText(driver, 'The authorization server refused the token: client id or client secret not accepted');
  assert.doesNotMatch(await (await byTestId(driver, 'oauth2-token-error')).getText(), /wrong/);

  await typeInto(driver, 'oauth2-clientSecret', 's3cret');
  await (await byTestId(driver, 'oauth2-get-token')).click();
  await waitForText(driver, 'Token valid until').catch(async (error) => {
    throw new Error(`${error.message}\ntoken section: ${await (await byTestId(driver, 'oauth2-token')).getText()}`);
  });
  assert.match(await (await byTestId(driver, 'oauth2-token-info')).getText(), /^Token valid until .+ · Scopes: orders:read$/);
  await waitForText(driver, 'Claims of the token (decoded, not verified):');
  const claims = JSON.parse(await (await byTestId(driver, 'oauth2-claims')).getText());
  assert.equal(claims.scope, 'orders:read');

  // The request inherits the project's OAuth 2.0 and goes out with the token just fetched.
  await quickOpen(driver, 'List orders');
  await (await byTestId(driver, 'endpoint')).click();
  await pressKeys(driver, 'Mod', 'Enter');
  await waitForText(driver, '200 OK');
  assert.equal(authorizations.length, 1);
  assert.match(authorizations[0], /^Bearer ey[\w-]+\.[\w-]+\.[\w-]+$/);

  // "Save token in project" puts that token into the file's oauth2 block; "Clear token" takes it out again.
  const file = app.project;
  await clickText(driver, 'Shop', { selector: '[data-testid=tree-row] *' });
  await (await byTestId(driver, 'oauth2-save-token')).click();
  await waitForText(driver, 'Token saved in the project file');
  pressWindowKeys('Mod', 's');
  await driver.wait(() => readFileSync(file, 'utf8').includes('accessToken:'), 10000);
  const saved = readFileSync(file, 'utf8');
  assert.ok(saved.includes(`\n    accessToken: ${authorizations[0].slice('Bearer '.length)}\n`), saved);
  assert.match(saved, /\n {4}expiresAt: "?\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"?\n/);

  await (await byTestId(driver, 'oauth2-clear-token')).click();
  await waitForText(driver, 'No token yet: it is fetched with the first request.');
  assert.equal((await driver.findElements(By.css('[data-testid=oauth2-saved]'))).length, 0);
  pressWindowKeys('Mod', 's');
  await driver.wait(() => !readFileSync(file, 'utf8').includes('accessToken:'), 10000);
});

// The device grant in the window: "Get new token" shows the code (copied with its button) and
// the address while the engine keeps polling; the user's sign-in elsewhere gives the token.
// Cancelling a second one stops its polling and says so.
test('the device grant shows its code, polls until the sign-in and can be cancelled', { skip: !installed && 'npm oauth2-mock-server is not installed' }, async () => {
  const { driver } = app;
  await clickText(driver, 'Shop', { selector: '[data-testid=tree-row] *' });
  await byTestId(driver, 'project-view');
  await (await driver.findElement(By.xpath("//select[@data-testid='oauth2-grant']/option[@value='deviceCode']"))).click();
  await typeInto(driver, 'oauth2-tokenUrl', `${deviceBase}/token`);
  await typeInto(driver, 'oauth2-deviceAuthorizationUrl', `${deviceBase}/device`);
  await typeInto(driver, 'oauth2-scope', 'devices');

  await (await byTestId(driver, 'oauth2-get-token')).click();
  const code = await byTestId(driver, 'oauth2-device-code');
  await driver.wait(async () => (await code.getText()) === 'WDJB-MJH1', 10000);
  assert.equal(await (await byTestId(driver, 'oauth2-device-link')).getText(), `${deviceBase}/activate`);
  await (await byTestId(driver, 'oauth2-device-copy')).click();
  await driver.wait(async () => (await callBridge(driver, 'shell_clipboard_read', {})).value === 'WDJB-MJH1', 5000);
  await driver.wait(() => device.polls.filter((poll) => poll.code === 'dc-1').length >= 2, 10000);
  device.approved.add('dc-1');
  await waitForText(driver, 'Token valid until', 10000);
  assert.match(await (await byTestId(driver, 'oauth2-token-info')).getText(), /Scopes: devices$/);
  assert.equal((await driver.findElements(By.css('[data-testid=oauth2-device]'))).length, 0);

  await (await byTestId(driver, 'oauth2-get-token')).click();
  await driver.wait(async () => (await (await byTestId(driver, 'oauth2-device-code')).getText()) === 'WDJB-MJH2', 10000);
  await driver.wait(() => device.polls.some((poll) => poll.code === 'dc-2'), 10000);
  await (await byTestId(driver, 'oauth2-device-cancel')).click();
  await waitForText(driver, 'OAuth 2.0: cancelled.');
  const cancelledAt = Date.now();
  // A third grant runs to its end (at least one polling interval); the cancelled code is not asked for meanwhile.
  await (await byTestId(driver, 'oauth2-get-token')).click();
  await driver.wait(async () => (await (await byTestId(driver, 'oauth2-device-code')).getText()) === 'WDJB-MJH3', 10000);
  device.approved.add('dc-3');
  await waitForText(driver, 'Token valid until', 10000);
  const late = device.polls.filter((poll) => poll.code === 'dc-2' && poll.at > cancelledAt + 200);
  assert.deepEqual(late, []);
});

// A send whose token needs the device grant: the window shows the code as a notice over the
// request view while the engine polls, and the send goes out once the user has signed in
// elsewhere. Cancelled in the notice, the next such send ends without going out.
test('a send that needs a device sign-in shows its code and goes out with the token, or ends when cancelled', { skip: !installed && 'npm oauth2-mock-server is not installed' }, async () => {
  const { driver } = app;
  await clickText(driver, 'Shop', { selector: '[data-testid=tree-row] *' });
  await byTestId(driver, 'project-view');
  await (await driver.findElement(By.xpath("//select[@data-testid='oauth2-grant']/option[@value='deviceCode']"))).click();
  await typeInto(driver, 'oauth2-tokenUrl', `${deviceBase}/token`);
  await typeInto(driver, 'oauth2-deviceAuthorizationUrl', `${deviceBase}/device`);
  // Scopes no token was fetched for yet: the send finds none in the cache.
  await typeInto(driver, 'oauth2-scope', 'devices orders');

  await quickOpen(driver, 'List orders');
  const before = authorizations.length;
  await (await byTestId(driver, 'send')).click();
  const notice = await byTestId(driver, 'oauth2-device-notice');
  const code = await notice.findElement(By.css('[data-testid=oauth2-device-code]'));
  await driver.wait(async () => /^WDJB-MJH\d+$/.test(await code.getText()), 10000);
  const issued = (await code.getText()).slice('WDJB-MJH'.length);
  assert.equal(await (await notice.findElement(By.css('[data-testid=oauth2-device-link]'))).getText(), `${deviceBase}/activate`);
  await (await notice.findElement(By.css('[data-testid=oauth2-device-copy]'))).click();
  await driver.wait(async () => (await callBridge(driver, 'shell_clipboard_read', {})).value === `WDJB-MJH${issued}`, 5000);
  assert.ok(await (await byTestId(driver, 'response-waiting')).isDisplayed());
  await driver.wait(() => device.polls.filter((poll) => poll.code === `dc-${issued}`).length >= 2, 10000);
  assert.equal(authorizations.length, before, 'nothing goes out before the sign-in');

  device.approved.add(`dc-${issued}`);
  await driver.wait(async () => (await driver.findElements(By.css('[data-testid=response-status]'))).length > 0, 15000);
  assert.equal(await (await byTestId(driver, 'response-status')).getText(), '200 OK');
  assert.deepEqual(authorizations.slice(before), [`Bearer device-token-dc-${issued}`]);
  await driver.wait(async () => (await driver.findElements(By.css('[data-testid=oauth2-device-notice]'))).length === 0, 5000);

  // The token forgotten, the next send asks again; Cancel in the notice ends that send.
  await clickText(driver, 'Shop', { selector: '[data-testid=tree-row] *' });
  await (await byTestId(driver, 'oauth2-clear-token')).click();
  await waitForText(driver, 'No token yet: it is fetched with the first request.');
  await quickOpen(driver, 'List orders');
  await (await byTestId(driver, 'send')).click();
  const second = await byTestId(driver, 'oauth2-device-notice');
  const secondCode = await second.findElement(By.css('[data-testid=oauth2-device-code]'));
  await driver.wait(async () => (await secondCode.getText()) === `WDJB-MJH${Number(issued) + 1}`, 10000);
  await (await second.findElement(By.css('[data-testid=oauth2-device-cancel]'))).click();
  await driver.wait(async () => (await driver.findElements(By.css('[data-testid=response-error]'))).length > 0, 10000);
  assert.equal(await (await byTestId(driver, 'response-error')).getText(), 'OAuth 2.0: cancelled. The request was not sent.');
  await driver.wait(async () => (await driver.findElements(By.css('[data-testid=oauth2-device-notice]'))).length === 0, 5000);
  assert.equal(authorizations.length, before + 1);
});

// The authorization code grant in the window: "Get new token" opens the browser stand-in at the
// authorization address (one argument, with state and the S256 challenge); the server's redirect
// reaches the loopback listener, the code is traded for a token, the editor shows its expiry and
// scopes, and a request goes out with it.
test('the authorization code grant signs in through the browser and sends with the token', { skip: (!installed || !existsSync(chromium)) && 'npm oauth2-mock-server or chromium is not installed' }, async () => {
  const { driver } = app;
  await clickText(driver, 'Shop', { selector: '[data-testid=tree-row] *' });
  await byTestId(driver, 'project-view');
  await (await driver.findElement(By.xpath("//select[@data-testid='oauth2-grant']/option[@value='authorizationCode']"))).click();
  await typeInto(driver, 'oauth2-tokenUrl', tokenUrl);
  await typeInto(driver, 'oauth2-authorizationUrl', tokenUrl.replace(/\/token$/, '/authorize'));
  await typeInto(driver, 'oauth2-scope', 'openid orders:write');

  await (await byTestId(driver, 'oauth2-get-token')).click();
  await waitForText(driver, 'Token valid until', 30000).catch(async (error) => {
    const opened = existsSync(browserLog()) ? readFileSync(browserLog(), 'utf8') : '(xdg-open not called)';
    throw new Error(`${error.message}\ntoken section: ${await (await byTestId(driver, 'oauth2-token')).getText()}\nxdg-open: ${opened}`);
  });
  const shown = await (await byTestId(driver, 'oauth2-token-info')).getText();
  assert.match(shown, /^Token valid until .+ · Scopes: \S+/);
  const [count, address] = readFileSync(browserLog(), 'utf8').trimEnd().split('\n');
  assert.equal(count, '1');
  const opened = new URL(address);
  assert.equal(`${opened.origin}${opened.pathname}`, tokenUrl.replace(/\/token$/, '/authorize'));
  assert.equal(opened.searchParams.get('response_type'), 'code');
  assert.equal(opened.searchParams.get('code_challenge_method'), 'S256');
  assert.match(opened.searchParams.get('redirect_uri'), /^http:\/\/127\.0\.0\.1:\d+\/callback$/);
  assert.ok(opened.searchParams.get('state'));

  await quickOpen(driver, 'List orders');
  await (await byTestId(driver, 'endpoint')).click();
  const before = authorizations.length;
  await pressKeys(driver, 'Mod', 'Enter');
  await driver.wait(() => authorizations.length > before, 10000);
  // The token sent is the one the editor shows: the scopes the server granted (its own choice).
  const claims = JSON.parse(Buffer.from(authorizations.at(-1).split('.')[1], 'base64url').toString());
  assert.ok(shown.endsWith(`Scopes: ${claims.scope}`), `${shown} / ${claims.scope}`);
  assert.ok(claims.exp * 1000 > Date.now());
});
