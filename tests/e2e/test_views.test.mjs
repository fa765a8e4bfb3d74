// Test views and placeholder help in the real window: a case is built from the case view (a REST
// request step from the picker and a transfer into a case property), run against a local server
// and its result log read; in a body `${#Pro` is completed, a placeholder's hover shows its value
// and the context menu inserts properties; a step that a jump names is removed only after a question.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, beforeEach, test } from 'node:test';
import { By, Key, until } from 'selenium-webdriver';
import { clickText, listenOnFreePort, openProjectCopy, pressKeys, pressWindowKeys, startApp, typeText, typeWindowText, unfold, waitForText } from './harness.mjs';

let app;
let server;

const project = (port) => `# Velmora-Projekt
velmora: 1
id: 7e570000-0000-4000-8000-000000000001
name: View board
interfaces: []
properties:
  - name: url
    value: http://127.0.0.1:${port}
restServices:
  - id: 7e570000-0000-4000-8000-000000000010
    name: Tokens
    endpoints: []
    resources:
      - id: 7e570000-0000-4000-8000-000000000011
        name: Token
        path: /token
        methods:
          - id: 7e570000-0000-4000-8000-000000000012
            name: Issue
            method: POST
            requests:
              - id: 7e570000-0000-4000-8000-000000000013
                name: Issue token
                endpoint: http://127.0.0.1:${port}
                timeoutMs: 10000
                mediaType: application/json
                body: ""
testSuites:
  - id: 7e570000-0000-4000-8000-000000000020
    name: Suite
    testCases:
      - id: 7e570000-0000-4000-8000-000000000021
        name: Flow
        abortOnError: true
        steps: []
      - id: 7e570000-0000-4000-8000-000000000030
        name: Orphans
        abortOnError: false
        steps:
          - id: 7e570000-0000-4000-8000-000000000031
            name: Lost call
            type: request
            interfaceId: 7e570000-0000-4000-8000-0000000000ff
            operationId: 7e570000-0000-4000-8000-0000000000fe
            endpoint: http://127.0.0.1:1
            timeoutMs: 1000
            body: ""
      - id: 7e570000-0000-4000-8000-000000000040
        name: Jumps
        abortOnError: false
        steps:
          - id: 7e570000-0000-4000-8000-000000000041
            name: Target
            type: delay
            delayMs: 0
          - id: 7e570000-0000-4000-8000-000000000042
            name: Jump
            type: goto
            conditions:
              - name: Condition 1
                expression: "true()"
                targetStep: Target
      - id: 7e570000-0000-4000-8000-000000000050
        name: Twins
        abortOnError: false
        steps:
          - id: 7e570000-0000-4000-8000-000000000051
            name: Twin
            type: delay
            delayMs: 100
          - id: 7e570000-0000-4000-8000-000000000052
            name: Twin
            type: delay
            delayMs: 0
          - id: 7e570000-0000-4000-8000-000000000053
            name: Hop
            type: goto
            conditions: []
definitions: {}
`;

before(async () => {
  server = createServer((request, response) => {
    request.resume();
    response.writeHead(request.url === '/token' ? 200 : 404, { 'Content-Type': 'application/json' });
    response.end('{"token": "T-42"}');
  });
  await listenOnFreePort(server);
  app = await startApp();
});

// Every test starts on the project as the file has it, whatever ran before (unsaved edits go
// with the reload), and with no key or button of an earlier test still held by the driver.
beforeEach(async () => {
  await app.driver.actions().clear();
  await openProjectCopy(app, { yaml: project, port: server.address().port, name: 'view-board.velmora.yaml' });
});

after(async () => {
  await app?.close();
  server?.close();
});

const visible = (driver, css) => driver.wait(until.elementLocated(By.css(css)), 10000).then((e) => driver.wait(until.elementIsVisible(e), 10000));

test('a case built in its view runs and shows its result log', async () => {
  const { driver } = app;
  await unfold(driver, 'View board', 'Suite');
  await unfold(driver, 'Suite', 'Flow');
  await clickText(driver, 'Flow', { selector: '[data-testid=tree-label]' });
  await waitForText(driver, 'No steps yet.');
  assert.equal(await (await visible(driver, '[data-testid=case-run]')).isEnabled(), false);

  // A request step from the picker, found by a word of its path.
  await (await visible(driver, '[data-testid=add-request-step]')).click();
  await (await visible(driver, '[data-testid=picker-search]')).click();
  await typeText(driver, 'token issue');
  await waitForText(driver, 'POST /token › Issue token');
  await pressKeys(driver, 'Enter');
  await visible(driver, '[data-testid=step-view]');

  // Back in the case, a transfer step after it; its transfer reads the response into a case property.
  await clickText(driver, 'Flow', { selector: '[data-testid=tree-label]' });
  await (await visible(driver, '[data-testid=add-step-transfer]')).click();
  await (await visible(driver, '[data-testid=transfer-add]')).click();
  await (await visible(driver, '[data-testid=transfer-source-path]')).click();
  await typeText(driver, '$.token');
  await (await visible(driver, '[data-testid=transfer-target-property]')).click();
  await typeText(driver, 'token');

  await clickText(driver, 'Flow', { selector: '[data-testid=tree-label]' });
  const stepNames = async () => {
    const names = await driver.findElements(By.css('[data-testid=case-view] [data-testid=case-step-name]'));
    return (await Promise.all(names.map((n) => n.getAttribute('textContent')))).join(', ');
  };
  await driver.wait(async () => (await stepNames()) === 'Issue token, Property transfer', 10000).catch(async () => assert.fail(await stepNames()));
  await (await visible(driver, '[data-testid=case-run]')).click();

  const summary = await visible(driver, '[data-testid=case-summary]');
  await driver.wait(async () => (await summary.getText()).includes('2 OK · 0 failed · 0 skipped'), 15000);
  const lines = await driver.findElements(By.css('[data-testid=case-log-line]'));
  const texts = await Promise.all(lines.map((l) => l.getText()));
  // Each line: the step, what it did, and for a request its time.
  assert.equal(texts.length, 2, texts.join('\n'));
  assert.match(texts[0], /^Issue token 1 of 1 assertions passed \d+ ms$/);
  assert.equal(texts[1], 'Property transfer 1 value transferred');
  // The transfer wrote the case property, which the case's table shows.
  const values = await driver.findElements(By.css('[data-testid=case-properties] [data-testid=property-value]'));
  assert.deepEqual(await Promise.all(values.map((v) => v.getAttribute('value'))), ['T-42']);

  // A click on a log line selects that step.
  await lines[1].click();
  await visible(driver, '[data-testid=step-header]');
  assert.equal(await (await driver.findElement(By.css('[data-testid=step-name]'))).getAttribute('value'), 'Property transfer');
});

// Opens the REST request "Issue token" from the tree: service and resource rows, then the request
// (the case's step has its name too).
async function openIssueToken(driver) {
  for (const n of [10, 11]) {
    const row = await driver.wait(until.elementLocated(By.css(`[data-row-id='7e570000-0000-4000-8000-0000000000${n}']`)), 10000);
    if ((await row.getAttribute('aria-expanded')) !== 'true') await (await row.findElement(By.css('[data-testid=tree-fold]'))).click();
  }
  const request = await driver.wait(until.elementLocated(By.css("[data-row-id='7e570000-0000-4000-8000-000000000013'] [data-testid=tree-label]")), 10000);
  await driver.wait(until.elementIsVisible(request), 10000);
  assert.equal(await request.getAttribute('textContent'), 'Issue token');
  await request.click();
  await visible(driver, '[data-testid=rest-request-view]');
}

test('a body completes ${#Pro and its placeholder shows the value on hover', async () => {
  const { driver } = app;
  await openIssueToken(driver);
  const tab = await driver.findElements(By.css('[data-testid=request-tab-body]'));
  if (tab.length > 0) await tab[0].click();
  const content = await visible(driver, '[data-testid=body-editor] .cm-content');
  await content.click();
  await typeText(driver, '{"to": "${#Pro');
  const option = await visible(driver, '.cm-tooltip-autocomplete li[aria-selected=true]');
  assert.match(await option.getText(), /#Project#url/);
  await pressKeys(driver, 'Enter');
  await driver.wait(async () => (await content.getText()).includes('${#Project#url}'), 5000);
  // The editor closed the brace on typing `{`; the completion adds no second one.
  assert.equal(await content.getText(), '{"to": "${#Project#url}"}');

  // Marked again after the change, now as a placeholder that resolves.
  const mark = await driver.wait(until.elementLocated(By.xpath("//*[@data-testid='body-editor']//span[contains(@class,'cm-ph-mark') and not(contains(@class,'cm-ph-missing'))]")), 5000);
  await driver.actions({ async: true }).move({ origin: mark }).perform();
  const hover = await visible(driver, '[data-testid=placeholder-hover]');
  const text = await hover.getText();
  assert.match(text, /Current value of property url:/);
  assert.match(text, new RegExp(`http://127\\.0\\.0\\.1:${server.address().port}`));
  assert.match(text, /Change property “url” …/);
  const inWindow = (element) =>
    driver.executeScript('const r = arguments[0].getBoundingClientRect(); return r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;', element);
  assert.equal(await inWindow(hover), true, 'the hover card lies inside the window');

  // The editor's menu on the placeholder (the cursor in it, Shift+F10 with the pointer still on
  // it): the hover card goes, nothing lies over the menu.
  await mark.click();
  await driver.actions({ async: true }).move({ origin: mark }).perform();
  await visible(driver, '[data-testid=placeholder-hover]');
  await pressKeys(driver, 'Shift', Key.F10);
  const menu = await visible(driver, '[data-testid=menu-top]');
  await driver.wait(async () => (await driver.findElements(By.css('[data-testid=placeholder-hover]'))).length === 0, 5000);
  const covered = await driver.executeScript(`
    return [...arguments[0].querySelectorAll('[role=menuitem]')].filter((item) => {
      const r = item.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return !(hit && item.contains(hit));
    }).map((item) => item.textContent);`, menu);
  assert.deepEqual(covered, []);
  assert.equal(await inWindow(menu), true);
  await pressKeys(driver, 'Escape');
  await driver.wait(async () => (await driver.findElements(By.css('[data-testid=menu-top]'))).length === 0, 5000);
});

test('a header value takes a property from the field menu', async () => {
  const { driver } = app;
  await openIssueToken(driver);
  await (await visible(driver, '[data-testid=request-tab-headers]')).click();
  await (await visible(driver, '[data-testid=add-header]')).click();
  const value = await visible(driver, '[data-testid=header-value]');
  await value.click();
  await typeText(driver, 'Bearer ');
  await pressKeys(driver, 'Mod', 'Shift', 'p');
  const menu = await visible(driver, '[data-testid=placeholder-menu]');
  await typeText(driver, 'project#u');
  let entries = [];
  await driver.wait(async () => (entries = await menu.findElements(By.css('li[aria-selected]'))).length === 1, 5000);
  assert.match(await entries[0].getText(), /^url\s+Project · http:\/\/127\.0\.0\.1:\d+$/);
  await pressKeys(driver, 'Enter');
  await driver.wait(async () => (await value.getAttribute('value')) === 'Bearer ${#Project#url}', 5000);
  assert.equal((await driver.findElements(By.css('[data-testid=placeholder-menu]'))).length, 0);
});

test('a SOAP step whose operation is gone says so and can be removed', async () => {
  const { driver } = app;
  await unfold(driver, 'Suite', 'Orphans');
  await unfold(driver, 'Orphans', 'Lost call');
  await clickText(driver, 'Lost call', { selector: '[data-testid=tree-label]' });
  await waitForText(driver, 'The interface or operation of this step no longer exists in the project.');
  // Mod+Enter still runs it, and its failure shows.
  await pressKeys(driver, 'Mod', 'Enter');
  const result = await visible(driver, '[data-testid=step-result]');
  assert.match(await result.getAttribute('class'), /\bfailed\b/);
  await (await visible(driver, '[data-testid=step-remove-missing]')).click();
  await driver.wait(async () => (await driver.findElements(By.xpath("//*[@data-testid='tree-label' and normalize-space()='Lost call']"))).length === 0, 5000);
});

test('removing a step that a jump names asks first', async () => {
  const { driver } = app;
  await unfold(driver, 'Suite', 'Jumps');
  await clickText(driver, 'Jumps', { selector: '[data-testid=tree-label]' });
  const removeTarget = async () => {
    const row = await driver.wait(until.elementLocated(By.xpath("//*[@data-testid='case-step'][.//*[@data-testid='case-step-name' and normalize-space()='Target']]")), 10000);
    await (await row.findElement(By.css('[data-testid=step-remove]'))).click();
    return visible(driver, '[data-testid=question]');
  };
  const stepCount = async () => (await driver.findElements(By.css('[data-testid=case-view] [data-testid=case-step]'))).length;

  let question = await removeTarget();
  assert.equal(await (await question.findElement(By.css('[data-testid=question-title]'))).getText(), 'Remove step “Target”?');
  assert.match(await question.getText(), /Other steps still name it: Jump\./);
  await (await question.findElement(By.css('[data-testid=question-button-cancel]'))).click();
  await driver.wait(async () => (await driver.findElements(By.css('[data-testid=question]'))).length === 0, 5000);
  assert.equal(await stepCount(), 2);

  question = await removeTarget();
  await (await question.findElement(By.css('[data-testid=question-button-remove]'))).click();
  const targetRows = () => driver.findElements(By.xpath("//*[@data-testid='tree-label' and normalize-space()='Target']"));
  await driver.wait(async () => (await targetRows()).length === 0, 5000);
  // The jump keeps its target, now shown as missing.
  await unfold(driver, 'Jumps', 'Jump');
  await clickText(driver, 'Jump', { selector: '[data-testid=tree-label]' });
  const target = await visible(driver, '[data-testid=goto-target]');
  assert.equal(await (await target.findElement(By.css('option:checked'))).getText(), 'Target (missing)');
});

test('a delay is taken when its field is left; an emptied field shows the stored delay again', async () => {
  const { driver } = app;
  await unfold(driver, 'Suite', 'Twins');
  await unfold(driver, 'Twins', 'Hop');
  const firstTwin = await driver.wait(until.elementLocated(By.css("[data-row-id='7e570000-0000-4000-8000-000000000051'] [data-testid=tree-label]")), 10000);
  await firstTwin.click();
  const delay = await visible(driver, '[data-testid=step-delay]');
  await delay.click();
  await pressKeys(driver, 'Mod', 'a');
  await pressKeys(driver, 'Backspace');
  // While typing an empty field stays empty.
  assert.equal(await delay.getAttribute('value'), '');
  await typeText(driver, '250');
  await pressKeys(driver, 'Tab');
  assert.equal(await delay.getAttribute('value'), '250');
  await delay.click();
  await pressKeys(driver, 'Mod', 'a');
  await pressKeys(driver, 'Backspace');
  await pressKeys(driver, 'Tab');
  await driver.wait(async () => (await delay.getAttribute('value')) === '250', 5000);
});

test('a jump offers every other step as target, also steps of the same name', async () => {
  const { driver } = app;
  await unfold(driver, 'Suite', 'Twins');
  await unfold(driver, 'Twins', 'Hop');
  await clickText(driver, 'Hop', { selector: '[data-testid=tree-label]' });
  await (await visible(driver, '[data-testid=goto-add]')).click();
  const target = await visible(driver, '[data-testid=goto-target]');
  const options = await target.findElements(By.css('option:not([disabled])'));
  assert.deepEqual(await Promise.all(options.map((o) => o.getText())), ['Twin', 'Twin']);
});

async function openBody(driver) {
  await openIssueToken(driver);
  await (await visible(driver, '[data-testid=request-tab-body]')).click();
  return visible(driver, '[data-testid=body-editor] .cm-content');
}

// Types the placeholder of a missing project property `name` at the end of the body, creates the
// property from the placeholder's menu with `value`, and waits until the mark resolves.
async function createPropertyFromPlaceholder(driver, content, name, value) {
  await content.click();
  await pressKeys(driver, 'Mod', 'End');
  typeWindowText(` \${#Project#${name}}`);
  await pressKeys(driver, 'Escape');
  const markOf = (missing) =>
    `//*[@data-testid='body-editor']//span[contains(@class,'cm-ph-mark') and ${missing ? '' : 'not('}contains(@class,'cm-ph-missing')${missing ? '' : ')'} and contains(.,'${name}')]`;
  const missing = await driver.wait(until.elementLocated(By.xpath(markOf(true))), 5000);
  await driver.actions({ async: true }).contextClick(missing).perform();
  await (await visible(driver, '[data-testid=editor-menu-property]')).click();
  const question = await visible(driver, '[data-testid=question]');
  assert.equal(await (await question.findElement(By.css('[data-testid=question-title]'))).getText(), `Create property “${name}”`);
  await (await question.findElement(By.css('input'))).sendKeys(value);
  await (await question.findElement(By.css('[data-testid=question-button-ok]'))).click();
  // The new property reaches the editor: the placeholder is marked again, as resolving.
  await driver.wait(until.elementLocated(By.xpath(markOf(false))), 5000);
}

test('a missing project property is created from its placeholder, and the mark follows', async () => {
  const { driver } = app;
  await createPropertyFromPlaceholder(driver, await openBody(driver), 'fresh', 'new-value');
});

test('the context menu of a body inserts a property, by pointer and by keyboard, and copies and pastes', async () => {
  const { driver } = app;
  const content = await openBody(driver);
  // A body with a placeholder of the project's url, and a second property made from its own.
  await content.click();
  typeWindowText('${#Project#url}');
  await pressKeys(driver, 'Escape');
  await driver.wait(async () => (await content.getText()) === '${#Project#url}', 5000).catch(async () => assert.fail(await content.getText()));
  await createPropertyFromPlaceholder(driver, content, 'fresh', 'new-value');
  await content.click();
  await pressKeys(driver, 'Mod', 'a');
  // A right click on the placeholder, inside the selection: the property prompt comes first.
  const mark = await driver.wait(until.elementLocated(By.css('[data-testid=body-editor] .cm-ph-mark')), 5000);
  await driver.actions({ async: true }).contextClick(mark).perform();
  // The driver keeps the input state of an action chain; released, later keys type as typed.
  await driver.actions().clear();
  const menu = await visible(driver, '[data-testid=menu-top]');
  const labelsOf = async (list) => Promise.all((await list.findElements(By.css('[role=menuitem] .label'))).map((e) => e.getText()));
  assert.deepEqual((await labelsOf(menu)).slice(0, 3), ['Change property “url” …', 'Insert property', 'Create property from selection …']);
  await driver.actions({ async: true }).move({ origin: await menu.findElement(By.css('[data-testid=editor-menu-insert]')) }).perform();
  const nested = await visible(driver, '[data-testid=menu-nested]');
  // The project's properties (the one made above among them), sorted, then All suggestions.
  assert.deepEqual(await labelsOf(nested), ['fresh', 'url', 'All suggestions …']);
  const entries = await nested.findElements(By.css('[role=menuitem]'));
  await entries[1].click();
  await driver.wait(async () => (await content.getText()) === '${#Project#url}', 5000).catch(async () => assert.fail(await content.getText()));

  // From the keyboard: Shift+F10, down to Insert property, right into it, up to All suggestions.
  await pressKeys(driver, 'End');
  await pressWindowKeys('Shift', 'F10');
  await visible(driver, '[data-testid=menu-top]');
  await pressKeys(driver, 'ArrowDown');
  await pressKeys(driver, 'ArrowRight');
  await visible(driver, '[data-testid=menu-nested]');
  await pressKeys(driver, 'ArrowUp');
  await pressKeys(driver, 'Enter');
  const option = await visible(driver, '.cm-tooltip-autocomplete li[aria-selected=true]');
  assert.match(await option.getText(), /#Project#fresh/);
  await pressKeys(driver, 'Enter');
  await driver.wait(async () => (await content.getText()) === '${#Project#url}${#Project#fresh}', 5000).catch(async () => assert.fail(await content.getText()));

  // Escape closes the menu and gives the editor its focus back.
  await pressWindowKeys('Shift', 'F10');
  await visible(driver, '[data-testid=menu-top]');
  await pressKeys(driver, 'Escape');
  await driver.wait(async () => (await driver.findElements(By.css('[data-testid=menu-top]'))).length === 0, 5000);
  await typeText(driver, 'x');
  const text = '${#Project#url}${#Project#fresh}x';
  await driver.wait(async () => (await content.getText()) === text, 5000).catch(async () => assert.fail(await content.getText()));

  // Copy everything, then paste it at the end, both from the menu's last entries.
  await pressKeys(driver, 'Mod', 'a');
  await pressWindowKeys('Shift', 'F10');
  await visible(driver, '[data-testid=menu-top]');
  await pressKeys(driver, 'End');
  await pressKeys(driver, 'ArrowUp');
  await pressKeys(driver, 'Enter');
  await pressKeys(driver, 'End');
  await pressWindowKeys('Shift', 'F10');
  await visible(driver, '[data-testid=menu-top]');
  await pressKeys(driver, 'End');
  await pressKeys(driver, 'Enter');
  await driver.wait(async () => (await content.getText()) === text + text, 5000).catch(async () => assert.fail(await content.getText()));
});
