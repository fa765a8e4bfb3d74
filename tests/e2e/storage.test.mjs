import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { openWindowPopup, pressKeys, pressWindowKeys, reloadInLanguage, startApp, startSessionBus, waitForNativeMenus, waitForText } from './harness.mjs';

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

// Starts the app in English with its Settings open, runs `change` there, quits, starts it again on
// the same folders and runs `check` on the new window.
async function acrossRestart(change, check) {
  const first = await startApp();
  let second;
  try {
    const { driver } = first;
    await reloadInLanguage(driver);
    await waitForText(driver, 'Open example');
    // Settings through the window's accelerator.
    pressWindowKeys('Mod', ',');
    await waitForText(driver, 'Tabs above the editor');
    await change(driver);
    await pressKeys(driver, 'Escape');
    await first.close({ keepHome: true });

    second = await startApp({ home: first.home });
    await second.driver.wait(until.elementLocated(By.css('[data-testid=welcome]')), 15000);
    await check(second.driver);
  } finally {
    await second?.close();
    await first.close();
  }
}

// A setting of the dialog, found by the text of its label.
const settingNamed = (driver, label, control) =>
  driver.findElement(By.xpath(`//label[.//span[starts-with(normalize-space(), '${label}')]]//${control}`));

test('a setting changed in the Settings dialog is still set after a restart of the app', async () => {
  await acrossRestart(
    async (driver) => {
      const tabs = await settingNamed(driver, 'Tabs above the editor', "input[@type='checkbox']");
      assert.equal(await tabs.isSelected(), true);
      await tabs.click();
      await driver.wait(async () => !(await tabs.isSelected()), 5000);
    },
    async (driver) => {
      pressWindowKeys('Mod', ',');
      await waitForText(driver, 'Tabs above the editor');
      assert.equal(await (await settingNamed(driver, 'Tabs above the editor', "input[@type='checkbox']")).isSelected(), false);
    },
  );
});

// Typing on the focused choice picks the language, as on a keyboard.
async function pickGerman(driver) {
  await (await settingNamed(driver, 'Language', 'select')).sendKeys('Deutsch');
  await waitForText(driver, 'Einstellungen');
}

test('the language picked in the Settings dialog is the language after a restart', async () => {
  await acrossRestart(
    pickGerman,
    async (driver) => {
      await waitForText(driver, 'Beispiel öffnen');
      assert.equal((await driver.findElements(By.xpath("//button[normalize-space()='Open example']"))).length, 0);
    },
  );
});

test('the native menu bar reads in the language picked before a restart', async () => {
  const bus = await startSessionBus();
  try {
    await acrossRestart(
      pickGerman,
      async (driver) => {
        await waitForText(driver, 'Beispiel öffnen');
        // The File menu opened from the keyboard, then read as a screen reader reads it.
        await openWindowPopup('F10');
        const menus = await waitForNativeMenus((shown) => shown[0]?.title === 'Ablage');
        pressWindowKeys('Escape');
        assert.deepEqual(
          menus.map((menu) => menu.title),
          ['Ablage', 'Bearbeiten', 'Fenster', 'Hilfe'],
        );
        assert.deepEqual(menus[0].items, [
          'Neues Projekt', 'Projekt öffnen …', '', 'Sichern', 'Sichern unter …', '',
          'WSDL / OpenAPI importieren …', 'Neue REST-Anfrage …', 'SoapUI-Projekt importieren …', '',
          'Tab schließen', 'Projekt schließen', '', 'Einstellungen …', '', 'Beenden',
        ]);
        assert.deepEqual(menus[1].items, ['Rückgängig', 'Wiederholen', '', 'Ausschneiden', 'Kopieren', 'Einfügen', 'Alles auswählen']);
        assert.deepEqual(menus[2].items, ['Minimieren', 'Vollbild']);
        assert.deepEqual(menus[3].items, ['Velmora-Handbuch', 'Nach Updates suchen …']);
      },
    );
  } finally {
    bus.close();
  }
});
