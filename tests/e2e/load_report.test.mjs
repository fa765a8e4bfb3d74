// The HTML load report in a real browser (Chromium from the Debian packages, headless, through
// chromedriver): `velmora-cli load --html` against a local server, then the file opens, its
// charts are drawn with one element per second and part, and the browser logs no error.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { inChromium, listenOnFreePort, runCli, writeProject } from './harness.mjs';

const fixture = join(dirname(fileURLToPath(import.meta.url)), '../fixtures/load/load-shop.velmora.yaml');

let server;
let dir;
let report;
let stats;

before(async () => {
  // /items answers at once, /broken fails: "Checkout/Steady" runs 3 failing runs, "Browse" passes.
  server = createServer((request, response) => {
    request.resume();
    response.writeHead(request.url === '/items' ? 200 : 500, { 'Content-Type': 'application/json' });
    response.end('[]');
  });
  const port = await listenOnFreePort(server);
  dir = mkdtempSync(join(tmpdir(), 'velmora-load-report-'));
  const project = writeProject(dir, { fixture, port, name: 'shop.velmora.yaml' });
  report = join(dir, 'load.html');
  const json = join(dir, 'load.json');
  const run = await runCli(['load', project, '--test', 'Browse/Three seconds', '--html', report, '--json', json]);
  assert.equal(run.status, 0, run.stdout + run.stderr);
  stats = JSON.parse(readFileSync(json, 'utf8'));
});

after(async () => {
  server?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});


const countOf = (driver, selector) => driver.executeScript('return document.querySelectorAll(arguments[0]).length', selector);

test('the load report opens in Chromium with its charts drawn and no console error', { timeout: 120_000 }, async () => {
  await inChromium(report, async (driver) => {
    assert.equal(await driver.getTitle(), 'Load test report: Three seconds');

    // One bar per second with passed runs (none failed here), one point per second with runs on each line.
    const withRuns = stats.timeline.filter((point) => point.runs > 0).length;
    assert.ok(withRuns >= 3, JSON.stringify(stats.timeline));
    assert.equal(await countOf(driver, '#runs-chart rect.passed'), stats.timeline.filter((p) => p.runs > p.errors).length);
    assert.equal(await countOf(driver, '#runs-chart rect.failed'), 0);
    assert.equal(await countOf(driver, '#time-chart circle.mean'), withRuns);
    assert.equal(await countOf(driver, '#time-chart circle.p90'), withRuns);
    assert.equal(await countOf(driver, '#time-chart polyline'), 2);
    assert.equal(await countOf(driver, '#distribution tr.step'), stats.steps.length);
    assert.equal(await countOf(driver, '#distribution svg.dist line.mark'), 5 * stats.steps.length);
    // Drawn, not only present: the charts take room on the page.
    const box = await driver.executeScript('const r = document.getElementById("runs-chart").getBoundingClientRect(); return [r.width, r.height];');
    assert.ok(box[0] > 300 && box[1] > 50, String(box));
    const cells = await driver.executeScript('return [...document.querySelectorAll("#distribution tr.step td.num")].map((td) => td.textContent)');
    const step = stats.steps[0];
    assert.deepEqual(cells.slice(0, 7), [step.count, step.samples, step.p50, step.p90, step.p95, step.p99, step.max].map(String));
    assert.match(await driver.executeScript('return document.getElementById("errors").textContent'), /No step failed\./);
  });
});
