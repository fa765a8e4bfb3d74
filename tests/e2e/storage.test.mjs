import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { startApp } from './harness.mjs';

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
