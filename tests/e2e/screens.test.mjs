// The main views in the real window, in German and English: a screenshot of the screen each
// (build/screenshots/, for a person to look at) and a check that no visible text falls back to
// the missing-glyph box.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { clickText, crumbLabels, pressKeys, pressWindowKeys, quickOpen, reloadInLanguage, startApp, takePorts, typeText, waitForText } from './harness.mjs';

const shots = resolve(import.meta.dirname, '../../build/screenshots');

// Runs in the page: every distinct character of visible text, drawn in its element's font, is
// compared with a code point no font has (U+10FFFD); a character drawn the same way is missing.
// Returns one line per missing character with the element that shows it.
const findMissingGlyphs = `
  const canvas = document.createElement('canvas');
  canvas.width = 64;
  canvas.height = 64;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  const drawings = new Map();
  const draw = (font, char) => {
    const key = font + '\\u0000' + char;
    if (!drawings.has(key)) {
      context.clearRect(0, 0, 64, 64);
      context.font = font;
      context.fillStyle = '#000';
      context.fillText(char, 8, 44);
      const pixels = context.getImageData(0, 0, 64, 64).data;
      let hash = 0;
      for (let i = 3; i < pixels.length; i += 4) hash = (Math.imul(hash, 31) + pixels[i]) >>> 0;
      drawings.set(key, hash + ':' + context.measureText(char).width.toFixed(2));
    }
    return drawings.get(key);
  };
  const visible = (element) => {
    if (!element || element.getClientRects().length === 0) return false;
    const style = getComputedStyle(element);
    return style.visibility !== 'hidden' && style.display !== 'none' && Number(style.opacity) > 0;
  };
  const describe = (element) => {
    const id = element.getAttribute('data-testid');
    const name = element.tagName.toLowerCase() + (id ? '[data-testid=' + id + ']' : element.className && typeof element.className === 'string' ? '.' + element.className.split(' ')[0] : '');
    return name + ' "' + (element.innerText || element.value || element.placeholder || '').trim().slice(0, 40) + '"';
  };
  const texts = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode())
    if (node.data.trim() !== '' && visible(node.parentElement)) texts.push([node.parentElement, node.data]);
  for (const field of document.querySelectorAll('input, textarea'))
    if (visible(field) && field.type !== 'checkbox' && field.type !== 'radio') texts.push([field, field.value || field.placeholder || '']);
  const missing = new Map();
  for (const [element, text] of texts) {
    const style = getComputedStyle(element);
    const font = style.fontStyle + ' ' + style.fontWeight + ' 32px ' + style.fontFamily;
    const absent = draw(font, '\\u{10FFFD}');
    for (const char of new Set(text)) {
      if (/\\s/u.test(char) || /\\p{Cc}|\\p{Cf}/u.test(char)) continue;
      if (draw(font, char) === absent && !missing.has(char))
        missing.set(char, 'U+' + char.codePointAt(0).toString(16).toUpperCase().padStart(4, '0') + ' "' + char + '" in ' + describe(element));
    }
  }
  return [...missing.values()];`;

async function checkScreen(driver, name, language) {
  // Let the view settle (fonts, the editors' first layout) before it is judged and photographed.
  await driver.executeAsyncScript('const done = arguments[0]; document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done())));');
  mkdirSync(shots, { recursive: true });
  execFileSync('import', ['-window', 'root', join(shots, `${name}-${language}.png`)], { timeout: 20000 });
  const missing = await driver.executeScript(findMissingGlyphs);
  assert.deepEqual(missing, [], `${name} (${language}) shows characters without a glyph:\n${missing.join('\n')}`);
}

const texts = {
  en: { openExample: 'Open example', send: /Send/, settings: 'Settings' },
  de: { openExample: 'Beispiel öffnen', send: /Senden/, settings: 'Einstellungen' },
};

// The example's own mock ports are taken, as by another window running it: its mocks move.
let taken;
before(async () => {
  taken = await takePorts([18471, 18472]);
});
after(async () => {
  await taken?.close();
});

for (const language of ['en', 'de']) {
  test(`the main views show every character (${language})`, async () => {
    const app = await startApp();
    try {
      const { driver } = app;
      const words = texts[language];
      await reloadInLanguage(driver, language);
      await driver.wait(until.elementLocated(By.css('[data-testid=welcome]')), 15000);
      // The check itself: a private-use character has no glyph anywhere and must be named.
      await driver.executeScript(`const probe = document.createElement('span');
        probe.dataset.testid = 'glyph-probe';
        probe.textContent = 'Ab\\uE000';
        document.body.append(probe);`);
      const planted = await driver.executeScript(findMissingGlyphs);
      await driver.executeScript(`document.querySelector('[data-testid=glyph-probe]').remove()`);
      assert.deepEqual(planted, ['U+E000 "\uE000" in span[data-testid=glyph-probe] "Ab\uE000"']);
      await checkScreen(driver, 'welcome', language);

      await clickText(driver, words.openExample, { selector: 'button', timeoutMs: 15000 });
      const project = await driver.wait(until.elementLocated(By.css('[data-testid=tree-row][data-kind=project]')), 10000);
      await project.click();
      await driver.wait(async () => (await crumbLabels(driver)).join(' / ') === 'Example', 5000);
      await checkScreen(driver, 'project', language);

      await quickOpen(driver, 'sayhello say hello', 'Example / GreetingService / SayHello / Say hello');
      await checkScreen(driver, 'soap-request', language);

      await quickOpen(driver, 'pet store list', 'Example / Pet store / /pets / GET / List pets');
      await clickText(driver, words.send, { selector: '[data-testid=send]' });
      await waitForText(driver, '"Rex"', 15000);
      await checkScreen(driver, 'rest-response', language);

      await quickOpen(driver, 'example tests', 'Example / Example tests');
      await checkScreen(driver, 'test-suite', language);
      await quickOpen(driver, 'pets and greeting', 'Example / Example tests / Pets and greeting');
      await checkScreen(driver, 'test-case', language);
      await quickOpen(driver, 'ten seconds', 'Example / Example tests / Pets and greeting / Ten seconds, five users');
      await checkScreen(driver, 'load-test', language);
      await quickOpen(driver, 'pet store mock', 'Example / Pet store mock');
      await checkScreen(driver, 'mock-service', language);

      // Settings through the window's own menu accelerator, as a person presses it.
      pressWindowKeys('Mod', ',');
      await waitForText(driver, words.settings);
      await checkScreen(driver, 'settings', language);
      await pressKeys(driver, 'Escape');
      await driver.wait(async () => (await driver.findElements(By.css('[data-testid=settings-dialog]'))).length === 0, 5000);

      await pressKeys(driver, 'Mod', 'p');
      await driver.wait(until.elementLocated(By.css('[data-testid=quick-input]')), 5000);
      await typeText(driver, 'pet');
      await checkScreen(driver, 'quick-open', language);
      await pressKeys(driver, 'Escape');
    } finally {
      await app.close();
    }
  });
}
