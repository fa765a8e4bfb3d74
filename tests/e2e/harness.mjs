// Starts the real app under WebKitWebDriver and hands out a selenium session.
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { Builder, By, Key, logging, until } from 'selenium-webdriver';
import chrome from 'selenium-webdriver/chrome.js';

const root = resolve(import.meta.dirname, '../..');
export const appBinary = process.env.VELMORA_BINARY ?? join(root, 'build/src/host/velmora');
export const cliBinary = process.env.VELMORA_CLI ?? resolve(dirname(appBinary), '../cli/velmora-cli');

// Runs velmora-cli with `args` without blocking the event loop (a test's own servers answer from
// it); resolves to { status, stdout, stderr }.
export function runCli(args, { timeoutMs = 60_000, maxBuffer = 1 << 20 } = {}) {
  return new Promise((done) =>
    execFile(cliBinary, args, { timeout: timeoutMs, maxBuffer }, (error, stdout, stderr) => done({ status: error ? error.code : 0, stdout, stderr })),
  );
}

// A port the kernel chose a moment ago, for what takes only a number (a field, a flag): whoever
// uses it must try again with another when some other program took it in the meantime.
export async function freePort() {
  const probe = createServer();
  const port = await listenOnFreePort(probe);
  await new Promise((done) => probe.close(done));
  return port;
}

// Listens on a port the kernel picks (port 0) and resolves to it: nothing else can take it
// between choosing and using it.
export function listenOnFreePort(server, host = '127.0.0.1') {
  return new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(0, host, () => done(server.address().port));
  });
}

// Chromium from the Debian packages, headless, with a fresh profile in `profile` and every
// browser log entry kept, for the HTML reports that are opened in a browser rather than the app.
export function headlessChromium(profile) {
  const options = new chrome.Options()
    .setChromeBinaryPath('/usr/bin/chromium')
    .addArguments('--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`, '--window-size=1400,1000');
  // Chromium's sandbox refuses to start as root; anyone else keeps it.
  if (process.geteuid?.() === 0) options.addArguments('--no-sandbox');
  const prefs = new logging.Preferences();
  prefs.setLevel(logging.Type.BROWSER, logging.Level.ALL);
  options.setLoggingPrefs(prefs);
  return new Builder().forBrowser('chrome').setChromeOptions(options).setChromeService(new chrome.ServiceBuilder('/usr/bin/chromedriver')).build();
}

// Opens the HTML file `path` in headless Chromium, waits up to `loadMs` until it has loaded and
// hands the driver to `use`; afterwards the browser must have logged no warning or error.
export async function inChromium(path, use, loadMs = 30_000) {
  const profile = mkdtempSync(join(tmpdir(), 'velmora-chromium-'));
  const driver = await headlessChromium(profile);
  try {
    await driver.get(`file://${path}`);
    await driver.wait(async () => (await driver.executeScript('return document.readyState')) === 'complete', loadMs);
    await use(driver);
    const errors = (await driver.manage().logs().get(logging.Type.BROWSER)).filter((entry) => entry.level.value >= logging.Level.WARNING.value);
    assert.deepEqual(errors.map((entry) => entry.message), []);
  } finally {
    await driver.quit();
    rmSync(profile, { recursive: true, force: true });
  }
}

// An address where a connection is refused and that nobody else can start listening on while
// `close` is not called: this process holds 127.0.0.1:port, the address is 127.0.0.2:port.
export async function refusingAddress() {
  const holder = createServer();
  const port = await listenOnFreePort(holder);
  return { host: `127.0.0.2:${port}`, close: () => new Promise((done) => holder.close(done)) };
}

// Takes each of `ports` on 127.0.0.1 (as another program would) until `close`; one that some
// other program holds already stays taken by it.
export async function takePorts(ports) {
  const servers = [];
  for (const port of ports) {
    const server = createServer((socket) => socket.destroy());
    const taken = await new Promise((done, fail) => {
      server.once('error', (error) => (error.code === 'EADDRINUSE' ? done(false) : fail(error)));
      server.listen(port, '127.0.0.1', () => done(true));
    });
    if (taken) servers.push(server);
  }
  return { close: () => Promise.all(servers.map((server) => new Promise((done) => server.close(done)))) };
}

// The inodes of the sockets listening on TCP `port` (IPv4 and IPv6).
function listeningInodes(port) {
  const hex = port.toString(16).toUpperCase().padStart(4, '0');
  const inodes = new Set();
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    if (!existsSync(table)) continue;
    for (const line of readFileSync(table, 'utf8').split('\n').slice(1)) {
      const fields = line.trim().split(/\s+/);
      if (fields.length > 9 && fields[1].endsWith(`:${hex}`) && fields[3] === '0A') inodes.add(fields[9]);
    }
  }
  return inodes;
}

// Whether process `pid` itself listens on `port` (not some other program that took it).
function listensOn(pid, port) {
  const inodes = listeningInodes(port);
  if (inodes.size === 0) return false;
  try {
    return readdirSync(`/proc/${pid}/fd`).some((fd) => {
      try {
        const link = readlinkSync(`/proc/${pid}/fd/${fd}`);
        return link.startsWith('socket:[') && inodes.has(link.slice(8, -1));
      } catch {
        return false;
      }
    });
  } catch {
    return false;
  }
}

// WebKitWebDriver takes only a port number, not 0: a port the kernel just chose, and another one
// when some other program took it first (the driver then exits).
async function startDriver(env) {
  for (let attempt = 0; attempt < 5; ++attempt) {
    const port = await freePort();
    const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env, stdio: process.env.VELMORA_E2E_DEBUG ? 'inherit' : 'ignore' });
    const deadline = Date.now() + 20000;
    while (driverProcess.exitCode === null && driverProcess.signalCode === null && !listensOn(driverProcess.pid, port) && Date.now() < deadline)
      await new Promise((r) => setTimeout(r, 50));
    if (listensOn(driverProcess.pid, port)) return { driverProcess, url: `http://127.0.0.1:${port}` };
    driverProcess.kill();
  }
  throw new Error('WebKitWebDriver did not start');
}

async function waitForDriver(url, deadline) {
  while (Date.now() < deadline) {
    try {
      const answer = await fetch(`${url}/status`);
      if (answer.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('WebKitWebDriver did not start');
}

// Processes whose parent is `pid` (the app is started by WebKitWebDriver).
function childrenOf(pid) {
  return readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .filter((name) => {
      try {
        // The parent id is the second field after the parenthesised command name.
        const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
        return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid;
      } catch {
        return false;
      }
    })
    .map(Number);
}

// A closed app's window may linger on the display for a moment and take keys meant for the next
// one: closing waits until the app's processes are gone.
async function waitForExit(pids, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (pids.some((pid) => existsSync(`/proc/${pid}`)) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
}

// One app instance with its own data folders; `close` ends it and removes them unless
// `keepHome` is set. Pass `home` to start again on the folders of an earlier instance.
// `binary` starts another build of the program (the updater's test build).
export async function startApp({ home = mkdtempSync(join(tmpdir(), 'velmora-e2e-')), binary = appBinary } = {}) {
  const env = {
    ...process.env,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
  };
  const { driverProcess, url } = await startDriver(env);
  await waitForDriver(url, Date.now() + 20000);
  const capabilities = {
    browserName: 'Velmora',
    'webkitgtk:browserOptions': { binary, args: ['--automation'] },
  };
  const driver = await new Builder().usingServer(url).withCapabilities(capabilities).build();
  await driver.manage().setTimeouts({ script: 20000, implicit: 0 });
  return {
    driver,
    home,
    // The app's own processes (WebKitWebDriver starts it).
    processes: () => childrenOf(driverProcess.pid),
    async close({ keepHome = false } = {}) {
      const appProcesses = childrenOf(driverProcess.pid);
      await driver.quit().catch(() => {});
      await waitForExit(appProcesses, 10000);
      driverProcess.kill();
      if (!keepHome) rmSync(home, { recursive: true, force: true });
    },
  };
}

// Calls a command through the page's bridge; resolves to {ok, value} or {ok:false, error}.
export function callBridge(driver, cmd, args) {
  return driver.executeAsyncScript(
    `const [cmd, args, done] = arguments;
     window.webkit.messageHandlers.velmora.postMessage({ cmd, args }).then(
       (value) => done({ ok: true, value: typeof value === 'string' ? JSON.parse(value) : value }),
       (error) => done({ ok: false, error: typeof error === 'string' ? error : String(error && error.message || error) }));`,
    cmd,
    args,
  );
}

// ---- acting like a person -----------------------------------------------------------------

// Finds the innermost visible elements whose text equals `text` (a string, compared trimmed) or
// matches it (a RegExp, or a string with `partial`). Runs in the page.
const findVisibleText = `
  const [source, flags, isPattern, partial, selector] = arguments;
  const pattern = isPattern ? new RegExp(source, flags) : null;
  const fits = (element) => {
    const text = (element.innerText ?? element.textContent ?? '').trim();
    if (pattern) return pattern.test(text);
    return partial ? text.includes(source) : text === source;
  };
  const visible = (element) => {
    if (element.getClientRects().length === 0) return false;
    const style = getComputedStyle(element);
    return style.visibility !== 'hidden' && style.display !== 'none';
  };
  const found = [...document.querySelectorAll(selector)].filter((e) => visible(e) && fits(e));
  return found.filter((e) => !found.some((other) => other !== e && e.contains(other)));`;

function textArgs(text, partial, selector) {
  const isPattern = text instanceof RegExp;
  return [isPattern ? text.source : String(text), isPattern ? text.flags : '', isPattern, partial, selector];
}

async function waitForVisibleText(driver, text, { selector = '*', partial = false, timeoutMs = 10000 } = {}) {
  let found = [];
  await driver
    .wait(async () => {
      try {
        found = await driver.executeScript(findVisibleText, ...textArgs(text, partial, selector));
      } catch {
        return false;  // the page is being loaded again; ask once it is there
      }
      return found.length > 0;
    }, timeoutMs)
    .catch(async () => {
      const shown = await driver.executeScript('return document.body ? document.body.innerText : ""').catch(() => '(no page)');
      throw new Error(
        `the page does not show ${text instanceof RegExp ? text : JSON.stringify(text)} within ${timeoutMs} ms; it shows: ${String(shown).replace(/\s+/g, ' ').slice(0, 300)}`,
      );
    });
  return found[0];
}

// Clicks the visible element whose text is `text` (exact, trimmed; a RegExp matches instead).
// `selector` narrows the candidates, e.g. 'button' or '[data-testid=welcome] *'.
export async function clickText(driver, text, { selector = '*', timeoutMs = 10000 } = {}) {
  const element = await waitForVisibleText(driver, text, { selector, timeoutMs });
  await element.click();
  return element;
}

// Waits until the page shows `text` (contained in an element's text, or a RegExp) and returns
// the innermost element showing it.
export function waitForText(driver, text, timeoutMs = 10000) {
  return waitForVisibleText(driver, text, { partial: true, timeoutMs });
}

// Types into the element that has the focus, as keys on the keyboard.
export async function typeText(driver, text) {
  await driver.switchTo().activeElement().sendKeys(text);
}

// Key names a test may write instead of selenium's Key values; Mod is the platform's command key.
const keyNames = {
  Mod: process.platform === 'darwin' ? Key.META : Key.CONTROL,
  Control: Key.CONTROL,
  Ctrl: Key.CONTROL,
  Alt: Key.ALT,
  Shift: Key.SHIFT,
  Meta: Key.META,
  Enter: Key.ENTER,
  Escape: Key.ESCAPE,
  Tab: Key.TAB,
  Backspace: Key.BACK_SPACE,
  Delete: Key.DELETE,
  ArrowUp: Key.ARROW_UP,
  ArrowDown: Key.ARROW_DOWN,
  ArrowLeft: Key.ARROW_LEFT,
  ArrowRight: Key.ARROW_RIGHT,
  Home: Key.HOME,
  End: Key.END,
  F1: Key.F1,
  F2: Key.F2,
};

// Presses a chord on the focused element: every key goes down in order, then up in reverse,
// e.g. pressKeys(driver, Key.CONTROL, 'Enter') or pressKeys(driver, 'Mod', 'b').
export async function pressKeys(driver, ...keys) {
  const values = keys.map((key) => keyNames[key] ?? key);
  let actions = driver.actions({ async: true });
  for (const value of values) actions = actions.keyDown(value);
  for (const value of [...values].reverse()) actions = actions.keyUp(value);
  await actions.perform();
}

// The window's own menu accelerators (Ctrl+N, Ctrl+S, ...) never see keys sent through WebDriver,
// which go straight to the page; these go through the X server like a keyboard's. Same key
// arguments as pressKeys, without the driver. Needs xdotool and the app's window on $DISPLAY.
const xKeyNames = new Map([
  [Key.CONTROL, 'ctrl'],
  [Key.ALT, 'alt'],
  [Key.SHIFT, 'shift'],
  [Key.META, 'super'],
  [Key.ENTER, 'Return'],
  [Key.ESCAPE, 'Escape'],
  [Key.TAB, 'Tab'],
  [Key.DELETE, 'Delete'],
  [Key.BACK_SPACE, 'BackSpace'],
  [Key.ARROW_LEFT, 'Left'],
  [Key.ARROW_RIGHT, 'Right'],
  [Key.ARROW_UP, 'Up'],
  [Key.ARROW_DOWN, 'Down'],
  [Key.F1, 'F1'],
  [Key.F2, 'F2'],
  [',', 'comma'],
  ['.', 'period'],
]);

export function pressWindowKeys(...keys) {
  const combo = keys.map((key) => {
    const value = keyNames[key] ?? key;
    return xKeyNames.get(value) ?? value;
  });
  const windows = execFileSync('xdotool', ['search', '--onlyvisible', '--name', 'Velmora'], { timeout: 10000 }).toString().trim().split('\n');
  execFileSync('xdotool', ['windowfocus', '--sync', windows[0], 'key', '--clearmodifiers', combo.join('+')], { timeout: 10000 });
}

// The mouse through the X server, like a real one: WebDriver's wheel actions reach the web view
// only now and then, and its drags start no drag and drop. Coordinates are the element's centre
// in the app's window (the page sits below the menu bar).
async function windowPoint(driver, element) {
  const r = await driver.executeScript(
    'const r = arguments[0].getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2, inner: window.innerHeight };',
    element,
  );
  const window = execFileSync('xdotool', ['search', '--onlyvisible', '--name', 'Velmora'], { timeout: 10000 }).toString().trim().split('\n')[0];
  const height = Number(/Geometry: \d+x(\d+)/.exec(execFileSync('xdotool', ['getwindowgeometry', window], { timeout: 10000 }).toString())[1]);
  return { window, x: String(Math.round(r.x)), y: String(Math.round(r.y + height - r.inner)) };
}

// One turn of the mouse wheel over the element: down (button 5) or up (button 4).
export async function turnWheel(driver, element, down) {
  const { window, x, y } = await windowPoint(driver, element);
  execFileSync('xdotool', ['mousemove', '--window', window, x, y, 'click', down ? '5' : '4'], { timeout: 10000 });
}

// Presses the left button on `from`, moves in small steps onto `to` and releases there.
export async function dragWithMouse(driver, from, to) {
  const start = await windowPoint(driver, from);
  const end = await windowPoint(driver, to);
  const xdo = (...args) => execFileSync('xdotool', args, { timeout: 10000 });
  xdo('mousemove', '--window', start.window, start.x, start.y, 'mousedown', '1');
  for (let i = 1; i <= 10; i++) {
    const x = Math.round(Number(start.x) + ((Number(end.x) - Number(start.x)) * i) / 10);
    const y = Math.round(Number(start.y) + ((Number(end.y) - Number(start.y)) * i) / 10);
    xdo('mousemove', '--window', start.window, String(x), String(y), 'sleep', '0.05');
  }
  // A moment over the target, as a hand rests before letting go.
  for (const dx of [1, 0]) xdo('mousemove', '--window', start.window, String(Number(end.x) + dx), end.y, 'sleep', '0.05');
  xdo('mouseup', '1');
}

// Types `text` through the X server into the app's window, as a keyboard does (WebDriver's own
// typing loses Shift after a right click of its, in this driver).
export function typeWindowText(text) {
  const windows = execFileSync('xdotool', ['search', '--onlyvisible', '--name', 'Velmora'], { timeout: 10000 }).toString().trim().split('\n');
  execFileSync('xdotool', ['windowfocus', '--sync', windows[0], 'type', '--clearmodifiers', '--delay', '20', text], { timeout: 20000 });
}

// The X windows shown on the display now, by id.
export function shownWindows() {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '.*'], { timeout: 10000 }).toString().trim().split('\n');
  } catch {
    return [];  // none matches
  }
}

// Waits until a window not among `before` (ids from shownWindows) shows, such as the desktop's
// file dialog, and returns its id.
export async function waitForNewWindow(before, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  let found;
  while (!(found = shownWindows().find((id) => !before.includes(id)))) {
    if (Date.now() > deadline) throw new Error('no new window showed');
    await new Promise((r) => setTimeout(r, 50));
  }
  return found;
}

// Presses keys through the X server (as pressWindowKeys) that open a popup of the window's own,
// such as F10 for the menu bar, and waits until the popup shows.
export async function openWindowPopup(...keys) {
  const before = new Set(shownWindows());
  pressWindowKeys(...keys);
  const deadline = Date.now() + 10000;
  while (!shownWindows().some((id) => !before.has(id))) {
    if (Date.now() > deadline) throw new Error(`${keys.join('+')} opened no popup`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// A D-Bus session bus of the test's own for the apps started while it runs: their accessibility
// tree, where the native menu bar's labels can be read, is reached through it. `close` ends it.
export async function startSessionBus(timeoutMs = 10000) {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((done, fail) => {
    let text = '';
    const timer = setTimeout(() => fail(new Error('dbus-daemon gave no address')), timeoutMs);
    daemon.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        done(text.trim());
      }
    });
    daemon.once('exit', () => fail(new Error('dbus-daemon ended')));
  });
  const previous = process.env.DBUS_SESSION_BUS_ADDRESS;
  process.env.DBUS_SESSION_BUS_ADDRESS = address;
  return {
    close() {
      if (previous === undefined) delete process.env.DBUS_SESSION_BUS_ADDRESS;
      else process.env.DBUS_SESSION_BUS_ADDRESS = previous;
      daemon.kill();
    },
  };
}

// The window's menu bar as its accessibility tree reads (an app started on a startSessionBus
// bus): [{ title, items }], separators as ''. Waits until `ready(menus)` holds and returns them.
export async function waitForNativeMenus(ready, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  let menus = [];
  for (;;) {
    const output = execFileSync('/usr/bin/python3', [join(import.meta.dirname, 'native_menus.py')], { timeout: 20000 }).toString();
    menus = JSON.parse(output);
    if (ready(menus)) return menus;
    if (Date.now() > deadline) throw new Error(`the menu bar reads ${JSON.stringify(menus)}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

// Runs `setup` (page script, with `args`) and loads the page again; resolves once the new page
// is there, so nothing found afterwards belongs to the old one.
export async function reloadPage(driver, setup = '', args = [], timeoutMs = 30000) {
  await driver.executeScript(`${setup}; window.__velmoraOldPage = true; location.reload();`, ...args);
  await driver.wait(async () => {
    try {
      return (await driver.executeScript('return document.readyState === "complete" && !window.__velmoraOldPage')) === true;
    } catch {
      return false;
    }
  }, timeoutMs);
}

// Waits for the app's first page and loads it again in `language` (kept in the page's storage),
// so that the test reads the texts it expects whatever the machine's own language.
export async function reloadInLanguage(driver, language = 'en', timeoutMs = 15000) {
  await driver.wait(until.elementLocated(By.css('[data-testid=brand]')), timeoutMs);
  await reloadPage(driver, `localStorage.setItem('language', JSON.stringify(arguments[0]))`, [language]);
}

// Opens projects the way a returning user finds them: the page reopens the stored open projects
// at start (the native file dialog cannot be driven). Takes one path or a list; waits for the
// tree to show a project and returns its row. The page language is English unless `language`.
export async function openProject(app, paths, { language = 'en', timeoutMs = 30000 } = {}) {
  const { driver } = app;
  const list = Array.isArray(paths) ? paths : [paths];
  await driver.wait(until.elementLocated(By.css('[data-testid=brand]')), 15000);
  await reloadPage(
    driver,
    `localStorage.setItem('language', JSON.stringify(arguments[0]));
     localStorage.setItem('velmora.openProjects', JSON.stringify(arguments[1]))`,
    [language, list],
    timeoutMs,
  );
  return driver.wait(until.elementLocated(By.css('[data-testid=tree-row][data-kind=project]')), timeoutMs);
}

// ---- a test's own project ------------------------------------------------------------------

// Writes a project file named `name` into `folder` (made if missing): `fixture` is a file whose
// "@PORT@" marks become `port`, `yaml` its text or a function of `port`. Returns its path.
export function writeProject(folder, { fixture, yaml, port, name = basename(fixture) }) {
  const text = fixture === undefined ? (typeof yaml === 'function' ? yaml(port) : yaml) : readFileSync(fixture, 'utf8');
  mkdirSync(folder, { recursive: true });
  const path = join(folder, name);
  writeFileSync(path, port === undefined ? text : text.replaceAll('@PORT@', String(port)));
  return path;
}

// Writes the project (as writeProject) into the app's own home, which closing the app removes,
// and opens it; `select` then clicks that row of the tree. Returns the file's path.
export async function openProjectCopy(app, source, { language, select } = {}) {
  const path = writeProject(join(app.home, 'projects'), source);
  await openProject(app, path, { language });
  if (select !== undefined) await clickText(app.driver, select, { selector: '[data-testid=tree-label]' });
  return path;
}

// What most tests start with: `server` (optional, not listening yet) on a free port, the app,
// and its own copy of the project (as openProjectCopy, "@PORT@" naming the server) open.
// Resolves to the app with `project`, the copy's path, and `port`; the server stays the
// caller's to close.
export async function startWithProject({ server, language, select, ...source }) {
  const port = server === undefined ? undefined : await listenOnFreePort(server);
  const app = await startApp();
  try {
    return Object.assign(app, { project: await openProjectCopy(app, { port, ...source }, { language, select }), port });
  } catch (error) {
    await app.close();
    throw error;
  }
}

// The element with the test id `id`, once it is on the page.
export const byTestId = (driver, id, timeoutMs = 10000) => driver.wait(until.elementLocated(By.css(`[data-testid=${id}]`)), timeoutMs);

// Types `query` into the tree's filter in place of what it held and clicks the row `label`
// (a tree-row selector may narrow which rows count, e.g. '[data-kind=request]').
export async function findInTree(driver, query, label = query, rows = '[data-testid=tree-row]') {
  await (await byTestId(driver, 'tree-filter')).click();
  await pressKeys(driver, 'Mod', 'a');
  await typeText(driver, query);
  await clickText(driver, label, { selector: `${rows} *` });
}

// Types `value` into the first property of project `project`'s overview, opened from its row.
export async function setProjectProperty(driver, project, value) {
  await clickText(driver, project, { selector: '[data-testid=tree-row] *' });
  await byTestId(driver, 'project-view');
  await (await byTestId(driver, 'property-value')).click();
  await typeText(driver, value);
}

// Types a free port into a mock view's port field and starts the mock with `start` until the view
// shows `running` (its "Running at", in the page's language); a port taken in the meantime is
// refused ("Port N …") and another one tried, 5 at the most. Returns the port the mock runs on.
export async function startMockOnFreePort(driver, portField, start, running = 'Running at') {
  for (let attempt = 0; attempt < 5; ++attempt) {
    const port = await freePort();
    await portField.click();
    await pressKeys(driver, 'Mod', 'a');
    await typeText(driver, String(port));
    await start();
    const shown = await waitForText(driver, new RegExp(`${running}|Port ${port} `));
    if ((await shown.getText()).includes(running)) return port;
  }
  throw new Error('no free port for the mock in 5 attempts');
}

// ---- the tree, the crumbs and the tabs -----------------------------------------------------

// The tree row whose label reads `label`, once it shows.
export const rowOf = (driver, label, timeoutMs = 10000) =>
  driver.wait(
    until.elementLocated(By.xpath(`//*[@data-testid='tree-row'][.//*[@data-testid='tree-label' and normalize-space()='${label}']]`)),
    timeoutMs,
  );

// Opens a row's children with its fold arrow, unless `child` shows already.
export async function unfold(driver, label, child) {
  const shown = await driver.findElements(By.xpath(`//*[@data-testid='tree-label' and normalize-space()='${child}']`));
  if (shown.length > 0) return;
  const row = await rowOf(driver, label);
  await (await row.findElement(By.css('[data-testid=tree-fold]'))).click();
  await rowOf(driver, child);
}

// Points at a row (its buttons show on hover) and clicks one of them.
export async function clickRowButton(driver, label, button) {
  const row = await rowOf(driver, label);
  // Two points of the row: a pointer already resting on it (over a row drawn anew) moves too.
  await driver.actions({ async: true }).move({ origin: row, x: 0, y: -2 }).move({ origin: row }).perform();
  const target = await row.findElement(By.css(`[data-testid=tree-button-${button}]`));
  await driver.wait(until.elementIsVisible(target), 5000);
  await target.click();
}

// Opens a row's context menu and clicks its entry `entry`.
export async function rowMenu(driver, label, entry) {
  const row = await rowOf(driver, label);
  await driver.actions({ async: true }).contextClick(row).perform();
  await clickText(driver, entry, { selector: '[role=menu] *' });
}

// The dot a row shows: ok, bad, warn, running, or none.
export async function dotOf(driver, label) {
  const dots = await (await rowOf(driver, label)).findElements(By.css('.dot'));
  if (dots.length === 0) return 'none';
  return (await dots[0].getAttribute('class')).split(' ').find((c) => c.startsWith('dot-'))?.slice(4) ?? 'none';
}

export async function waitForDot(driver, label, wanted, timeoutMs = 15000) {
  let last;
  await driver
    .wait(async () => (last = await dotOf(driver, label)) === wanted, timeoutMs)
    .catch(() => {
      throw new Error(`${label} shows the dot ${last}, not ${wanted}`);
    });
}

// What the breadcrumb and each tab read, as shown.
export const crumbLabels = (driver) =>
  driver.executeScript(`return [...document.querySelectorAll('[data-testid=crumb]')].map((crumb) => crumb.innerText.trim())`);
export const tabLabels = (driver) =>
  driver.executeScript(`return [...document.querySelectorAll('[data-testid=tab]')].map((tab) => tab.innerText.replace(/\\s+/g, ' ').trim())`);

// Opens a node by typing `query` into quick open (Mod+P) and Enter; with `crumbs` waits until the
// breadcrumb reads them (joined by " / ").
export async function quickOpen(driver, query, crumbs) {
  await pressKeys(driver, 'Mod', 'p');
  await driver.wait(until.elementLocated(By.css('[data-testid=quick-input]')), 5000);
  await typeText(driver, query);
  await pressKeys(driver, 'Enter');
  await driver.wait(async () => (await driver.findElements(By.css('[data-testid=quick-input]'))).length === 0, 5000);
  if (crumbs === undefined) return;
  await driver.wait(async () => (await crumbLabels(driver)).join(' / ') === crumbs, 5000).catch(async () => {
    throw new Error(`"${query}" opened ${(await crumbLabels(driver)).join(' / ')}, not ${crumbs}`);
  });
}
