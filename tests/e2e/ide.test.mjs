// The page embedded in an IDE, in the real web view: the test plays the IDE plug-in. It places
// a bridge on the window of a frame and loads the app's own built page (its scripts and styles,
// from the app's assets) into that frame, so the bridge is there before the page starts, as an
// IDE places it. The bridge passes engine commands to the real host and records the IDE-only ones.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { pressKeys, rowOf, startApp, unfold, waitForText, writeProject } from './harness.mjs';

const request1 = '0c6d1a52-7d9b-4b8e-8f0e-2a1b3c4d5e03';
const shots = resolve(import.meta.dirname, '../../build/screenshots');

// A picture of the screen for a person to look at (build/screenshots/).
function screenshot(name) {
  mkdirSync(shots, { recursive: true });
  execFileSync('import', ['-window', 'root', join(shots, `${name}.png`)], { timeout: 20000 });
}
let app;
let project;

before(async () => {
  app = await startApp();
  project = writeProject(join(app.home, 'projects'), { fixture: resolve(import.meta.dirname, '../fixtures/shop.velmora.yaml') });
  await app.driver.wait(until.elementLocated(By.css('[data-testid=brand]')), 15000);
});
after(async () => {
  await app?.close();
});

// Runs in the desktop page: the IDE's bridge with the given members, then the frame.
const embed = `
  const [members, answers] = arguments;
  document.querySelector('[data-testid=ide-frame]')?.remove();
  const handlers = new Map();
  window.__ide = { calls: [], handlers };
  window.__ideBridge = {
    ...members,
    call: async (cmd, args) => {
      window.__ide.calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
      if (cmd in answers) return answers[cmd];
      if (/^(ui_ready|sidebar_nodes|open_node|tree_state_set|close_editor|find_in_files)$/.test(cmd)) return null;
      if (cmd === 'tree_state_get') return null;
      const answer = await window.webkit.messageHandlers.velmora.postMessage({ cmd, args });
      return typeof answer === 'string' ? JSON.parse(answer) : answer;
    },
    on: (event, handler) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
  };
  const assets = [...document.querySelectorAll('script[type=module], link[rel=stylesheet]')].map((e) => e.outerHTML).join('');
  const frame = document.createElement('iframe');
  frame.dataset.testid = 'ide-frame';
  frame.style.cssText = 'position:fixed;inset:0;width:100%;height:100%;z-index:1000;background:white;border:0';
  frame.srcdoc = '<!doctype html><html lang="en"><head><base href="' + location.href + '">' +
    '<script>window.__velmoraIde = parent.__ideBridge;<\\/script>' + assets + '</head><body><div id="app"></div></body></html>';
  document.body.append(frame);`;

async function embedPage(driver, members, answers = {}) {
  await driver.switchTo().defaultContent();
  await driver.executeScript(`localStorage.setItem('language', '"en"')`);
  await driver.executeScript(embed, members, answers);
  await driver.wait(async () => (await bridgeCalls(driver)).some((call) => call.cmd === 'ui_ready'), 15000);
  await driver.switchTo().frame(await driver.findElement(By.css('[data-testid=ide-frame]')));
}

async function bridgeCalls(driver) {
  await driver.switchTo().defaultContent();
  const calls = await driver.executeScript('return window.__ide.calls');
  return calls;
}

async function emit(driver, event, payload) {
  await driver.switchTo().defaultContent();
  await driver.executeScript('window.__ide.handlers.get(arguments[0])(arguments[1])', event, payload);
  await driver.switchTo().frame(await driver.findElement(By.css('[data-testid=ide-frame]')));
}

test('nav view: only the tree; the IDE gets the node list, ui_ready before the mocks, and open_node on double click', async () => {
  const { driver } = app;
  await embedPage(driver, { view: 'nav', projectPath: project, sidebar: { singleClickOpen: false } });
  await driver.wait(until.elementLocated(By.css('[data-testid=tree-row][data-kind=project]')), 10000);
  assert.equal((await driver.findElements(By.css('[data-testid=breadcrumb], [data-testid=welcome]'))).length, 0);

  const called = async (cmd) => (await bridgeCalls(driver)).some((call) => call.cmd === cmd);
  await driver.wait(async () => (await called('mock_running')) && (await bridgeCalls(driver)).some((call) => call.cmd === 'sidebar_nodes' && call.args.nodes.length > 0), 5000);
  let calls = await bridgeCalls(driver);
  const order = calls.map((call) => call.cmd);
  assert.ok(order.indexOf('project_read') < order.indexOf('ui_ready'), order.join(' '));
  assert.ok(order.indexOf('ui_ready') < order.indexOf('mock_running'), order.join(' '));
  assert.deepEqual(
    calls.find((call) => call.cmd === 'sidebar_nodes').args.nodes.find((node) => node.id === request1),
    { id: request1, name: 'Request 1', method: null, kind: 'request', path: ['OrderBinding', 'GetOrder'] },
  );

  // The IDE reveals a node; a double click on it opens it in the IDE.
  await driver.switchTo().frame(await driver.findElement(By.css('[data-testid=ide-frame]')));
  await emit(driver, 'reveal-node', { nodeId: request1 });
  const row = await driver.wait(until.elementLocated(By.css(`[data-testid=tree-row][data-row-id="${request1}"]`)), 5000);
  await driver.actions({ async: true }).doubleClick(row).perform();
  await driver.wait(async () => (await bridgeCalls(driver)).some((call) => call.cmd === 'open_node'), 5000);
  calls = await bridgeCalls(driver);
  screenshot('ide-nav-en');
  const opened = calls.find((call) => call.cmd === 'open_node');
  assert.deepEqual(opened.args, { id: request1, name: 'Request 1', method: null, kind: 'request', path: ['OrderBinding', 'GetOrder'], preview: false });
  assert.ok(calls.some((call) => call.cmd === 'tree_state_set' && JSON.parse(call.args.state).selected === request1));

  // The index changes many times while the project opens: the IDE hears of it once it is quiet.
  // A reload of the file with the request renamed marks the end: every list before the one that
  // names it belongs to the opening, and there is exactly one.
  const original = readFileSync(project, 'utf8');
  writeFileSync(project, original.replace('name: Request 1\n', 'name: Request 1 reloaded\n'));
  try {
    await emit(driver, 'reload-project', {});
    const names = (call) => call.args.nodes.map((node) => node.name);
    let lists = [];
    await driver.wait(async () => {
      lists = (await bridgeCalls(driver)).filter((call) => call.cmd === 'sidebar_nodes');
      return lists.some((call) => names(call).includes('Request 1 reloaded'));
    }, 10000);
    const opening = lists.filter((call) => !names(call).includes('Request 1 reloaded'));
    assert.equal(opening.length, 1, `${opening.length} node lists while the project opened`);
  } finally {
    writeFileSync(project, original);
    await driver.switchTo().defaultContent();
  }
});

test('nav view with single-click expanding: a click folds an operation with one request as it unfolded it', async () => {
  const { driver } = app;
  await embedPage(driver, { view: 'nav', projectPath: project, sidebar: { singleClickOpen: false, singleClickExpand: true } });
  await emit(driver, 'sidebar-settings', { singleClickOpen: false, singleClickExpand: true });
  await unfold(driver, 'OrderBinding', 'GetOrder');
  const shown = async (label) => (await driver.findElements(By.xpath(`//*[@data-testid='tree-label' and normalize-space()='${label}']`))).length > 0;
  await (await rowOf(driver, 'GetOrder')).click();
  await driver.wait(async () => shown('Request 1'), 5000);
  await (await rowOf(driver, 'GetOrder')).click();
  await driver.wait(async () => !(await shown('Request 1')), 5000).catch(() => assert.fail('the click left GetOrder unfolded'));
  await (await rowOf(driver, 'GetOrder')).click();
  await driver.wait(async () => shown('Request 1'), 5000);
  await driver.switchTo().defaultContent();
});

test("detail view: only the bridge node; rename asks the IDE, the IDE's file is saved, named shortcuts reach the IDE", async () => {
  const { driver } = app;
  await embedPage(driver, { view: 'detail', projectPath: project, nodeId: request1 }, { input_dialog: 'Renamed by the IDE' });
  await driver.wait(until.elementLocated(By.css('[data-testid=request-view]')), 10000);
  assert.equal((await driver.findElements(By.css('[data-testid=tree-row], [data-testid=breadcrumb], [data-testid=tab-strip]'))).length, 0);

  screenshot('ide-detail-en');
  await emit(driver, 'shortcut', 'rename');
  await waitForText(driver, 'Renamed by the IDE');
  const asked = (await bridgeCalls(driver)).find((call) => call.cmd === 'input_dialog');
  assert.deepEqual(asked.args, { title: 'Rename', value: 'Request 1' });
  // Autosave writes the bridge's file 300 ms after the change.
  await driver.wait(() => readFileSync(project, 'utf8').includes('name: Renamed by the IDE'), 5000);

  // The IDE keeps the keys: its named editing actions reach the focused editor.
  await driver.switchTo().frame(await driver.findElement(By.css('[data-testid=ide-frame]')));
  // The view may be drawn anew after the save: click what is there now.
  await driver.wait(async () => {
    try {
      await driver.findElement(By.css('[data-testid=request-view] .cm-content')).click();
      return true;
    } catch {
      return false;
    }
  }, 5000);
  await pressKeys(driver, 'Mod', 'End');
  await driver.actions({ async: true }).sendKeys('TYPED').perform();
  const text = () => driver.executeScript(`return document.querySelector('[data-testid=request-view] .cm-content').innerText`);
  assert.match(await text(), /TYPED/);
  await emit(driver, 'shortcut', 'undo');
  await driver.wait(async () => !/TYPED/.test(await text()), 5000);
  await emit(driver, 'shortcut', 'findInFiles');
  await driver.wait(async () => (await bridgeCalls(driver)).some((call) => call.cmd === 'find_in_files'), 5000);
});
