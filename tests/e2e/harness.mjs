// Starts the real app under WebKitWebDriver and hands out a selenium session.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { Builder } from 'selenium-webdriver';

const root = resolve(import.meta.dirname, '../..');
export const appBinary = process.env.VELMORA_BINARY ?? join(root, 'build/src/host/velmora');

function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
    server.on('error', fail);
  });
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

// One app instance with its own data folders; `close` ends it and removes them unless
// `keepHome` is set. Pass `home` to start again on the folders of an earlier instance.
export async function startApp({ home = mkdtempSync(join(tmpdir(), 'velmora-e2e-')) } = {}) {
  const port = await freePort();
  const env = {
    ...process.env,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
  };
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env, stdio: process.env.VELMORA_E2E_DEBUG ? 'inherit' : 'ignore' });
  const url = `http://127.0.0.1:${port}`;
  await waitForDriver(url, Date.now() + 20000);
  const capabilities = {
    browserName: 'Velmora',
    'webkitgtk:browserOptions': { binary: appBinary, args: ['--automation'] },
  };
  const driver = await new Builder().usingServer(url).withCapabilities(capabilities).build();
  await driver.manage().setTimeouts({ script: 20000, implicit: 0 });
  return {
    driver,
    home,
    async close({ keepHome = false } = {}) {
      await driver.quit().catch(() => {});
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
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error: typeof error === 'string' ? error : String(error && error.message || error) }));`,
    cmd,
    args,
  );
}
