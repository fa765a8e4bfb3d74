// The updater in the real window, against a local update server signing with the tests' key
// (fixtures/update-test-key.pem, whose public half the test build velmora-update-test carries).
// Each app runs from a copy in a temporary folder: an installation replaces that copy, never
// the build output.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash, sign } from 'node:crypto';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { appBinary, clickText, pressKeys, pressWindowKeys, reloadInLanguage, startApp, waitForText } from './harness.mjs';

const testBuild = process.env.VELMORA_UPDATE_TEST_BINARY ?? join(dirname(appBinary), 'velmora-update-test');
const shots = resolve(import.meta.dirname, '../../build/screenshots');
const privateKey = readFileSync(resolve(import.meta.dirname, 'fixtures/update-test-key.pem'));

// The "new version": a script that leaves a mark beside itself when the app restarts into it,
// padded so that the download takes a while and its progress can be seen.
const payload = Buffer.concat([
  Buffer.from('#!/bin/sh\necho restarted > "$(dirname "$0")/restarted"\nexit 0\n'),
  Buffer.alloc(1536 * 1024, '#'),
]);
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

let server;
let base;
let mode = 'good';
const seen = [];

function manifest() {
  const text = JSON.stringify({
    version: '9.0.0',
    date: '2026-12-14',
    notes: 'Everything faster\nDetails follow',
    url: `${base}/download`,
    sha256: sha256(payload),
    size: payload.length,
  });
  const signature = sign(null, Buffer.from(text), privateKey).toString('base64');
  // Tampered: the signed text changed after signing (another version, same signature).
  const signed = mode === 'tampered' ? text.replace('9.0.0', '9.0.1') : text;
  return JSON.stringify({ signed, signature });
}

// The download in slices, 80 ms apart (about two seconds in all).
async function sendSlowly(response) {
  response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': payload.length });
  const slice = 64 * 1024;
  for (let at = 0; at < payload.length && !response.destroyed; at += slice) {
    response.write(payload.subarray(at, at + slice));
    await new Promise((done) => setTimeout(done, 80));
  }
  response.end();
}

before(async () => {
  server = createServer((request, response) => {
    seen.push(request.url);
    if (request.url === '/updates/latest.json') response.end(manifest());
    else if (request.url === '/download') void sendSlowly(response);
    else response.writeHead(404).end();
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  base = `http://127.0.0.1:${server.address().port}`;
  process.env.VELMORA_UPDATE_TEST_URL = `${base}/updates/latest.json`;
});
after(() => {
  delete process.env.VELMORA_UPDATE_TEST_URL;
  server?.close();
});

// A copy of the test build in a folder of its own, and the app started from it in English,
// past the first-start question (answered: no automatic checks).
async function startCopy() {
  const folder = mkdtempSync(join(tmpdir(), 'velmora-update-'));
  const binary = join(folder, 'velmora-update-test');
  copyFileSync(testBuild, binary);
  const app = await startApp({ binary });
  const { driver } = app;
  await reloadInLanguage(driver);
  await clickText(driver, "No, I'll check myself", { selector: 'button', timeoutMs: 15000 });
  return { app, driver, folder, binary, original: sha256(readFileSync(binary)) };
}

async function checkNowInSettings(driver) {
  pressWindowKeys('Mod', ',');
  await waitForText(driver, 'Settings');
  await clickText(driver, 'Check Now', { selector: 'button' });
}

test('Check Now finds the signed update; Install and restart shows progress, replaces the copy and restarts', async () => {
  mode = 'good';
  const buildBefore = sha256(readFileSync(testBuild));
  const { app, driver, folder, binary } = await startCopy();
  try {
    await checkNowInSettings(driver);
    await waitForText(driver, 'Newer version found: 9.0.0 (installed: 1.1.0)');
    await waitForText(driver, 'Everything faster');
    // For a person to look at, beside the screens check's pictures.
    mkdirSync(shots, { recursive: true });
    execFileSync('import', ['-window', 'root', join(shots, 'settings-update-found-en.png')], { timeout: 20000 });
    await pressKeys(driver, 'Escape');

    await waitForText(driver, 'Velmora 9.0.0 is available.');
    await clickText(driver, 'Install and restart', { selector: '[data-testid=update-banner] button' });
    await driver.wait(until.elementLocated(By.css('[data-testid=update-progress]')), 5000);
    // Progress moves while the slices arrive.
    const fractions = new Set();
    const deadline = Date.now() + 10000;
    while (fractions.size < 2 && Date.now() < deadline) {
      const value = await driver
        .executeScript(`const bar = document.querySelector('[data-testid=update-progress]'); return bar ? bar.value : null;`)
        .catch(() => null);
      if (value !== null) fractions.add(value);
      await new Promise((done) => setTimeout(done, 50));
    }
    assert.ok(fractions.size >= 2, `the progress bar did not move: ${[...fractions]}`);

    // The app restarts into the new version, which marks its folder; a failure would show.
    const restarted = join(folder, 'restarted');
    let failure = '';
    for (let i = 0; i < 200 && !existsSync(restarted) && !failure; i++) {
      failure = await driver
        .executeScript(`return [...document.querySelectorAll('[data-testid=toast]')].map((t) => t.innerText).find((t) => /Update failed/.test(t)) ?? ''`)
        .catch(() => '');
      await new Promise((done) => setTimeout(done, 100));
    }
    assert.equal(failure, '');
    assert.ok(existsSync(restarted), 'the new version was not started');
    assert.equal(sha256(readFileSync(binary)), sha256(payload));
    assert.equal(sha256(readFileSync(testBuild)), buildBefore, 'the build output stays as it was');
  } finally {
    await app.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

test('a tampered manifest is refused with the check failure, and nothing is downloaded or installed', async () => {
  mode = 'tampered';
  seen.length = 0;
  const { app, driver, folder, binary, original } = await startCopy();
  try {
    await checkNowInSettings(driver);
    await waitForText(driver, "Update check failed: the update manifest's signature does not check out");
    const result = await driver.findElement(By.css('[data-testid=settings-update-result]')).getText();
    assert.match(result, /^Check failed: the update manifest's signature does not check out/);
    assert.equal((await driver.findElements(By.css('[data-testid=update-banner]'))).length, 0);
    assert.deepEqual(
      await driver.executeScript(`return [...document.querySelectorAll('button')].map((b) => b.innerText).filter((t) => /Install/.test(t))`),
      [],
    );
    assert.deepEqual(seen, ['/updates/latest.json']);
    assert.equal(sha256(readFileSync(binary)), original);
  } finally {
    await app.close();
    rmSync(folder, { recursive: true, force: true });
  }
});
