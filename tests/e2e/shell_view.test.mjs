import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { clickText, openProject, pressKeys, pressWindowKeys, startApp, typeText, waitForText } from './harness.mjs';

const shop = resolve(import.meta.dirname, '../fixtures/shop.velmora.yaml');

let app;
before(async () => {
  app = await startApp();
  await openProject(app, shop);
});
after(async () => {
  await app?.close();
});

// The window's height as the X server sees it.
function windowHeight() {
  const id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', 'Velmora'], { timeout: 10000 }).toString().trim().split('\n')[0];
  const geometry = execFileSync('xdotool', ['getwindowgeometry', id], { timeout: 10000 }).toString();
  return Number(/Geometry: \d+x(\d+)/.exec(geometry)[1]);
}

const projectRows = (driver) => driver.findElements(By.css('[data-testid=tree-row][data-kind=project]'));

test('the menu bar shows above the page and F10 opens its File menu, whose first entry makes a project', async () => {
  const { driver } = app;
  const pageHeight = await driver.executeScript('return window.innerHeight');
  assert.ok(windowHeight() - pageHeight >= 15, `window ${windowHeight()} px, page ${pageHeight} px: no menu bar`);
  const before = (await projectRows(driver)).length;
  pressWindowKeys('F10');
  await new Promise((r) => setTimeout(r, 300));
  pressWindowKeys('Down');
  pressWindowKeys('Enter');
  await driver.wait(async () => (await projectRows(driver)).length === before + 1, 10000);
});
