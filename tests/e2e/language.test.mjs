// A walk through the main views in one interface language must show no text of the other: every
// node's view, a mock service with a request in its log, a suite run, a save, the settings.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { clickRowButton, openProjectCopy, pressKeys, startApp, startMockOnFreePort, waitForDot, waitForText } from './harness.mjs';

const fixture = new URL('../fixtures/shop.velmora.yaml', import.meta.url).pathname;

// Words and marks only the other language uses (the fixture's own names are English words that
// none of these match).
const foreign = {
  en: /[äöüßÄÖÜ„]|\b(und|oder|nicht|keine?|der|die|das|den|mit|von|für|auf|wird|läuft|gespeichert|Anfrage|Antwort|Fehler|leer|Wert|erwartet|Strg|Umschalt|Zeile)\b/,
  de: /\b(the|and|with|not|found|expected|saved|running|stopped|empty|yet|this|your|press|click|open|line|Ctrl|Shift)\b/i,
};

// Every text a person can see or point at: the page's text, tooltips, placeholders, labels.
const shownTexts = `
  const visible = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
  const texts = document.body.innerText.split('\\n');
  for (const e of document.querySelectorAll('[title], [placeholder], [aria-label]')) {
    if (!visible(e)) continue;
    for (const name of ['title', 'placeholder', 'aria-label']) if (e.getAttribute(name)) texts.push(e.getAttribute(name));
  }
  return texts.map((t) => t.trim()).filter((t) => t !== '');`;

async function foreignTexts(driver, language) {
  const texts = await driver.executeScript(shownTexts);
  return texts.filter((text) => foreign[language].test(text));
}

// Opens every folded row of the tree (bounded: the fixture has a few dozen rows).
async function unfoldAll(driver) {
  for (let round = 0; round < 50; ++round) {
    const folded = await driver.findElements(By.css('[data-testid=tree-fold][aria-label=Expand], [data-testid=tree-fold][aria-label=Aufklappen]'));
    if (folded.length === 0) return;
    await folded[0].click();
  }
}

const words = {
  en: { running: 'Running at', stopped: 'Stopped', settings: 'Settings' },
  de: { running: 'Läuft unter', stopped: 'Gestoppt', settings: 'Einstellungen' },
};

let app;
before(async () => {
  app = await startApp();
});
after(async () => {
  await app?.close();
});

for (const language of ['en', 'de']) {
  test(`the main views in ${language === 'en' ? 'English' : 'German'} show no text of the other language`, async () => {
    const { driver } = app;
    await openProjectCopy(app, { fixture, name: `shop-${language}.velmora.yaml` }, { language });
    const found = [];
    const look = async (where) => {
      for (const text of await foreignTexts(driver, language)) found.push(`${where}: ${text}`);
    };

    // Every node's view.
    await unfoldAll(driver);
    const labels = await driver.findElements(By.css('[data-testid=tree-label]'));
    const names = await Promise.all(labels.map((label) => label.getText()));
    for (let i = 0; i < names.length; ++i) {
      const row = (await driver.findElements(By.css('[data-testid=tree-label]')))[i];
      await row.click();
      await driver.wait(async () => (await driver.findElements(By.css('[data-testid=node-title]'))).length > 0, 5000).catch(() => {});
      await look(names[i]);
    }

    // A mock service with a request in its log.
    await clickRowButton(driver, 'Pets', 'mock');
    await waitForText(driver, words[language].stopped);
    const portField = await driver.findElement(By.css('[data-testid=mock-port]'));
    const start = () => driver.findElement(By.css('[data-testid=mock-start-stop]')).click();
    const port = await startMockOnFreePort(driver, portField, start, words[language].running);
    execFileSync('curl', ['-s', '-m', '10', '--noproxy', '*', `http://127.0.0.1:${port}/owners`]);
    const row = await driver.wait(until.elementLocated(By.css('[data-testid=mock-log-row]')), 10000);
    await row.click();
    await look('mock service');
    await driver.findElement(By.css('[data-testid=mock-start-stop]')).click();
    await waitForText(driver, words[language].stopped);

    // A suite run, then a save (its toast).
    await clickRowButton(driver, 'Smoke', 'run');
    await waitForDot(driver, 'Wait', 'ok');
    await look('suite run');
    await driver.executeScript('return window.__velmoraEvent(arguments[0], arguments[1])', 'menu-action', { action: 'save' });
    await driver.wait(until.elementLocated(By.css('[data-testid=toast]')), 10000);
    await look('save');

    // The settings dialog.
    await driver.executeScript('return window.__velmoraEvent(arguments[0], arguments[1])', 'menu-action', { action: 'settings' });
    await waitForText(driver, words[language].settings);
    await look('settings');
    await pressKeys(driver, 'Escape');

    assert.deepEqual(found, []);
  });
}
