import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { pressKeys, pressWindowKeys, reloadPage, startApp, waitForText } from './harness.mjs';

test('local storage survives a restart and lives under XDG_DATA_HOME', async () => {
  const first = await startApp();
  await first.driver.executeScript("localStorage.setItem('velmora.showTabs', 'false')");
  await first.close({ keepHome: true });
  assert.ok(existsSync(join(first.home, 'data', 'dev.velmora.velmora')), 'data folder named by the identifier');

  const second = await startApp({ home: first.home });
  try {
    assert.equal(await second.driver.executeScript("return localStorage.getItem('velmora.showTabs')"), 'false');
  } finally {
    await second.close();
  }
});

test('a setting changed in the Settings dialog is still set after a restart of the app', async () => {
  const first = await startApp();
  let second;
  try {
    const { driver } = first;
    await driver.wait(until.elementLocated(By.css('[data-testid=brand]')), 15000);
    await reloadPage(driver, `localStorage.setItem('language', '"en"')`);
    // Settings through the window's accelerator; the tabs switch found by its label.
    pressWindowKeys('Mod', ',');
    await waitForText(driver, 'Tabs above the editor');
    const tabs = await driver.findElement(By.xpath("//label[.//span[starts-with(normalize-space(), 'Tabs above the editor')]]//input[@type='checkbox']"));
    assert.equal(await tabs.isSelected(), true);
    await tabs.click();
    await driver.wait(async () => !(await tabs.isSelected()), 5000);
    await pressKeys(driver, 'Escape');
    await first.close({ keepHome: true });

    second = await startApp({ home: first.home });
    const again = second.driver;
    await again.wait(until.elementLocated(By.css('[data-testid=brand]')), 15000);
    pressWindowKeys('Mod', ',');
    await waitForText(again, 'Tabs above the editor');
    const after = await again.findElement(By.xpath("//label[.//span[starts-with(normalize-space(), 'Tabs above the editor')]]//input[@type='checkbox']"));
    assert.equal(await after.isSelected(), false);
  } finally {
    await second?.close();
    await first.close();
  }
});

test('the language picked in the Settings dialog is the language after a restart', async () => {
  const first = await startApp();
  let second;
  try {
    const { driver } = first;
    await driver.wait(until.elementLocated(By.css('[data-testid=brand]')), 15000);
    await reloadPage(driver, `localStorage.setItem('language', '"en"')`);
    await waitForText(driver, 'Open example');
    pressWindowKeys('Mod', ',');
    await waitForText(driver, 'Settings');
    // Typing on the focused choice picks the language, as on a keyboard.
    const choice = await driver.findElement(By.xpath("//label[.//span[starts-with(normalize-space(), 'Language')]]//select"));
    await choice.sendKeys('Deutsch');
    await waitForText(driver, 'Einstellungen');
    await pressKeys(driver, 'Escape');
    await first.close({ keepHome: true });

    second = await startApp({ home: first.home });
    const again = second.driver;
    await again.wait(until.elementLocated(By.css('[data-testid=welcome]')), 15000);
    await waitForText(again, 'Beispiel öffnen');
    assert.equal((await again.findElements(By.xpath("//button[normalize-space()='Open example']"))).length, 0);
  } finally {
    await second?.close();
    await first.close();
  }
});
