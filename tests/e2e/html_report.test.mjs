// The HTML run report of 10,000 steps in a real browser (Chromium from the Debian packages,
// headless, through chromedriver): it loads, the filter "only failures" and the keys work, an
// anchor opens its case, and the browser logs no error and fetches nothing.
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { inChromium, listenOnFreePort, runCli, writeProject } from './harness.mjs';

const cases = 20;
const stepsPerCase = 500;

const id = (n) => `9b1f0000-0000-4000-8000-${String(n).padStart(12, '0')}`;

// 20 cases of 500 steps: every fifth step a REST request (every 40th answers with a large body,
// cases 3, 8 and 13 fail an assertion once), the others property steps.
function project(port) {
  const lines = ['velmora: 1', `id: ${id(1)}`, 'name: Big run', 'interfaces: []', 'testSuites:', `  - id: ${id(2)}`, '    name: Suite', '    testCases:'];
  let next = 10;
  for (let c = 0; c < cases; c++) {
    lines.push(`      - id: ${id(next++)}`, `        name: Case ${c}`, '        abortOnError: false', '        steps:');
    for (let s = 0; s < stepsPerCase; s++) {
      lines.push(`          - id: ${id(next++)}`, `            name: Step ${s}`);
      if (s % 5 !== 0) {
        lines.push('            type: properties', '            properties: []');
        continue;
      }
      const failing = s === 250 && c % 5 === 3;
      lines.push(
        '            type: restRequest',
        '            serviceId: ""',
        '            resourceId: ""',
        '            method: GET',
        `            path: /item/${s % 40 === 0 ? 'big' : s}`,
        `            endpoint: http://127.0.0.1:${port}`,
        '            timeoutMs: 10000',
        '            mediaType: application/json',
        '            assertions:',
        '              - type: httpStatus',
        '                name: HTTP-Status',
        `                codes: "${failing ? '201' : '200'}"`,
      );
    }
  }
  return lines.join('\n') + '\n';
}

let server;
let dir;
let report;

before(async () => {
  server = createServer((request, response) => {
    const big = request.url.endsWith('/big');
    const body = big ? JSON.stringify({ items: Array.from({ length: 2000 }, (_, i) => ({ i, name: `item ${i}` })) }) : JSON.stringify({ url: request.url, ok: true });
    response.writeHead(200, { 'Content-Type': 'application/json', 'Set-Cookie': 'session=very-secret-cookie' });
    response.end(body);
  });
  const port = await listenOnFreePort(server);
  dir = mkdtempSync(join(tmpdir(), 'velmora-report-'));
  const path = writeProject(dir, { yaml: project, port, name: 'big.velmora.yaml' });
  report = join(dir, 'report.html');
  const run = await runCli(['run', path, '--html', report, '--body-limit', '4096'], { timeoutMs: 120_000, maxBuffer: 1 << 24 });
  assert.equal(run.status, 1, run.stdout + run.stderr);
  assert.match(run.stdout, /Cases: 16 passed, 4 failed, 0 skipped/);
  assert.ok(statSync(report).size > 1_000_000);
});

after(async () => {
  server?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});


const visible = (driver, selector) =>
  driver.executeScript(`return [...document.querySelectorAll(arguments[0])].filter((e) => e.getClientRects().length > 0).length`, selector);

test('a report of 10,000 steps loads, filters and moves between failures in Chromium', { timeout: 240_000 }, async () => {
  await inChromium(report, async (driver) => {
    assert.equal(await driver.getTitle(), 'Test report: Big run');
    assert.equal(await driver.executeScript('return document.querySelectorAll(".step").length'), cases * stepsPerCase);
    assert.equal(await visible(driver, 'section.case'), cases);
    const summary = await driver.findElement(By.id('summary')).getText();
    assert.match(summary, /10,000/);
    assert.match(summary, /16 passed · 4 failed · 0 skipped/);
    const page = await driver.getPageSource();
    assert.ok(!page.includes('very-secret-cookie'), 'cookies are masked');
    assert.match(page, /Shows 4\.0 KB of \d+\.\d KB/);

    // The filter, clicked as a person would: only the failed cases and their failed steps stay.
    await driver.findElement(By.css('label:has(#onlyFailures)')).click();
    assert.equal(await visible(driver, 'section.case'), 4);
    assert.equal(await visible(driver, '.step'), 4);
    assert.equal(await visible(driver, '.toc li'), 4);
    // f switches it off again, n moves the focus to the first failed case, n again to the next.
    await driver.actions().sendKeys('f').perform();
    assert.equal(await visible(driver, 'section.case'), cases);
    await driver.actions().sendKeys('n').perform();
    assert.equal(await driver.executeScript('return document.activeElement.closest("section").querySelector(".name").textContent'), 'Case 3');
    await driver.actions().sendKeys('n').perform();
    assert.equal(await driver.executeScript('return document.activeElement.closest("section").querySelector(".name").textContent'), 'Case 8');
    await driver.actions().sendKeys(Key.ENTER).perform();
    assert.equal(await driver.executeScript('return document.activeElement.parentElement.open'), false, 'Enter on a case folds it');

    // Back to the top (Home, as a person would), where a contents link opens its folded, passed case.
    await driver.actions().sendKeys(Key.HOME).perform();
    await driver.wait(async () => (await driver.executeScript('return window.scrollY')) === 0, 5_000);
    await driver.findElement(By.linkText('Suite › Case 1')).click();
    await driver.wait(async () => (await driver.executeScript('return location.hash')).length > 0, 5_000);
    assert.equal(await driver.executeScript('return document.querySelector(location.hash + " details").open'), true);

    assert.equal(await driver.executeScript('return performance.getEntriesByType("resource").length'), 0, 'nothing fetched');
  }, 60_000);
});
