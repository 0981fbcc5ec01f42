// Starts and stops the real programs the end-to-end tests drive, and the system's Chromium.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer, request as httpRequest } from 'node:http';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

export const buildDir = process.env.ZQR_BUILD_DIR ?? join(import.meta.dirname, '..', '..', 'build');
export const vaultProgram = join(buildDir, 'host', 'zentrovale-vault');
export const serverProgram = join(buildDir, 'server', 'zentrovale-server');
export const haveVault = existsSync(vaultProgram);
export const haveServer = existsSync(serverProgram);

// Runs a program and resolves with its first stdout line (both programs print their address there).
export function startProgram(program, args, { timeoutMs = 15000, env } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...env } });
    let out = '';
    let err = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${program} printed no address in ${timeoutMs} ms: ${err}`));
    }, timeoutMs);
    child.stderr.on('data', (d) => (err += d));
    child.stdout.on('data', (d) => {
      out += d;
      const nl = out.indexOf('\n');
      if (nl >= 0) {
        clearTimeout(timer);
        resolve({ child, line: out.slice(0, nl).trim(), stderr: () => err });
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${program} exited (${code}) before printing an address: ${err}`));
    });
  });
}

export async function stopProgram(started) {
  // Already gone: exited, or ended by a signal (then it has no exit code).
  if (!started || started.child.exitCode !== null || started.child.signalCode !== null) return;
  const exited = new Promise((r) => started.child.once('exit', r));
  started.child.kill('SIGTERM');
  const timer = setTimeout(() => started.child.kill('SIGKILL'), 5000);
  await exited;
  clearTimeout(timer);
}

// The web client as the build makes it (the bundle the desktop app embeds).
export const webDist = join(buildDir, 'host', 'web-dist');
export const haveWebDist = existsSync(join(webDist, 'index.html'));

// The web vault's run (ZQR_E2E_WEB_VAULT=1): the same tests, with every device a page of the web
// vault the reference service serves under /app/, its core the WebAssembly build in a worker.
// Each device gets its own origin on loopback (d1.localhost, d2.localhost, ...), so it has its
// own local storage, as a separate browser would.
export const webVault = process.env.ZQR_E2E_WEB_VAULT === '1';
export const webCoreDir = process.env.ZQR_WEB_CORE_DIR ?? join(buildDir, '..', 'build-wasm', 'web-core');
const haveWebCore = existsSync(join(webCoreDir, 'zqr-core.wasm'));
if (webVault && !haveWebCore) throw new Error(`the web vault's run needs the WebAssembly core in ${webCoreDir}`);

// The web client with the core module beside it ("/app/core/"), as a service deploys it.
function webVaultBundle() {
  const dir = mkdtempSync(join(tmpdir(), 'zqr-e2e-web-'));
  cpSync(webDist, dir, { recursive: true });
  cpSync(webCoreDir, join(dir, 'core'), { recursive: true });
  return dir;
}

// The reference service on a free loopback port (or `port`) with a throw-away data folder, when
// it is built; with `web` (always in the web vault's run), it also serves the built web client
// (share pages under /s/, the web vault under /app/); `args` adds options (e.g. the breach test
// dataset), `env` variables; `data` starts it again on the data of an earlier run (one stopped
// with `stopProgram`, which keeps the data folder), for tests of a service that goes away.
export async function startReferenceService({ web = false, args = [], port = 0, env, data: earlier } = {}) {
  if (!haveServer) return null;
  const data = earlier ?? mkdtempSync(join(tmpdir(), 'zqr-e2e-server-'));
  const bundle = webVault ? webVaultBundle() : null;
  const webArgs = bundle ? ['--web-dir', bundle] : web ? ['--web-dir', webDist] : [];
  const started = await startProgram(serverProgram, ['--listen', `127.0.0.1:${port}`, '--data', data, ...webArgs, ...args], {
    env,
  });
  const origin = /https?:\/\/[^\s/]+/.exec(started.line)?.[0];
  if (!origin) throw new Error(`unexpected first line from the service: ${started.line}`);
  return { ...started, origin, data, bundle };
}

export async function stopReferenceService(service) {
  if (!service) return;
  await stopProgram(service);
  rmSync(service.data, { recursive: true, force: true });
  if (service.bundle) rmSync(service.bundle, { recursive: true, force: true });
}

// The browser extension as the build makes it, and the native messaging host it talks to.
export const extensionDir = join(buildDir, 'extension', 'unpacked');
export const nativeHostProgram = join(buildDir, 'host', 'zentrovale-vault-native-host');
export const haveExtension = existsSync(join(extensionDir, 'manifest.json')) && existsSync(nativeHostProgram);

// Debian's Chromium, headless, with a fresh profile; never a downloaded browser. With
// `extension`, the profile also has the browser extension loaded and the native host's manifest
// in its NativeMessagingHosts folder; `env` reaches the browser and the host it starts.
export async function launchBrowser({ extension = false, env } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'zqr-e2e-chromium-'));
  const extensionArgs = [];
  if (extension) {
    const manifest = JSON.parse(readFileSync(join(buildDir, 'extension', 'native-messaging', 'chromium', 'com.zentrovale.vault.json'), 'utf8'));
    manifest.path = nativeHostProgram;
    mkdirSync(join(profile, 'NativeMessagingHosts'));
    writeFileSync(join(profile, 'NativeMessagingHosts', 'com.zentrovale.vault.json'), JSON.stringify(manifest));
    extensionArgs.push('--headless=new', `--disable-extensions-except=${extensionDir}`, `--load-extension=${extensionDir}`);
  }
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.ZQR_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run', ...extensionArgs],
    viewport: { width: 1240, height: 820 },
    ...(env ? { env: { ...process.env, ...env } } : {}),
  });
  return {
    context,
    profile,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The service's breach test dataset (built from server/tests/data/breach-passwords.tsv).
export const breachTestData = join(import.meta.dirname, '..', '..', 'server', 'tests', 'data', 'breach');

export const outputDir = join(import.meta.dirname, '..', '..', 'test-output');

export const cliProgram = join(buildDir, 'cli', 'zqr');
export const haveCli = existsSync(cliProgram);

// A loopback port free right now, for a program whose address others must know before it starts.
export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

let webVaultDevices = 0;

// One device: a zentrovale-vault --serve with its own data folder, against the given service; in
// the web vault's run, the service's /app/ on an origin of its own. `env` adds variables.
export async function startDevice(service, { env } = {}) {
  if (webVault) {
    const address = `http://d${++webVaultDevices}.localhost:${new URL(service.origin).port}/app/`;
    return { address, async stop() {} };
  }
  const dataHome = mkdtempSync(join(tmpdir(), 'zqr-e2e-device-'));
  const vault = await startProgram(vaultProgram, ['--serve', '--listen', '127.0.0.1:0', '--api', `${service.origin}/api`], {
    env: { XDG_DATA_HOME: dataHome, ...env },
  });
  return {
    vault,
    dataHome,
    address: vault.line,
    async stop() {
      await stopProgram(vault);
      rmSync(dataHome, { recursive: true, force: true });
    },
  };
}

// A page on the device with reduced motion (the lock scenes fire at once, so tests wait on
// states, not animations); uncaught page errors collect in `page.problems`.
export async function openPage(browser, device, viewport = { width: 1240, height: 820 }) {
  const page = await browser.context.newPage();
  await page.setViewportSize(viewport);
  await page.emulateMedia({ reducedMotion: 'reduce' });
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.goto(device.address);
  page.problems = problems;
  return page;
}

export async function waitFor(fn, { timeoutMs = 10000, stepMs = 100 } = {}) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > end) throw new Error('timed out');
    await new Promise((r) => setTimeout(r, stepMs));
  }
}

// Auto-retrying assertions: read a locator's state until it is the expected one, so a test never
// asserts on a page that has not finished updating; on timeout the last value read is reported.
// `expected` is the exact value or a RegExp it must match.
export async function expectEventually(read, expected, what, { timeoutMs = 15000, message } = {}) {
  const ok = (v) => (expected instanceof RegExp ? typeof v === 'string' && expected.test(v) : v === expected);
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await read().catch((e) => e);
    if (ok(last)) return last;
    if (Date.now() > end) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  const seen = last instanceof Error ? `an error: ${last.message}` : JSON.stringify(last);
  assert.fail(`${message ? `${message}: ` : ''}${what} stayed ${seen}, expected ${expected} (waited ${timeoutMs} ms)`);
}
export const expectCount = (locator, n, opts) => expectEventually(() => locator.count(), n, 'the count', opts);
export const expectText = (locator, expected, opts) =>
  expectEventually(() => locator.textContent({ timeout: 1000 }), expected, 'the text', opts);
export const expectValue = (locator, expected, opts) =>
  expectEventually(() => locator.inputValue({ timeout: 1000 }), expected, 'the value', opts);
export const expectDisabled = (locator, disabled = true, opts) =>
  expectEventually(() => locator.isDisabled({ timeout: 1000 }), disabled, 'disabled', opts);
export const expectAttribute = (locator, name, expected, opts) =>
  expectEventually(() => locator.getAttribute(name, { timeout: 1000 }), expected, `the attribute ${name}`, opts);

// The code in the newest message the service's outbox holds for `to`: a sign-in code unless
// `about` (what the mail says) and `code` (where its code stands) name another kind.
export function newestCode(outbox, to, { about = /sign-in code/, code = /Your code: (\d{6})/ } = {}) {
  const mails = readdirSync(outbox)
    .filter((f) => f.endsWith('.eml'))
    .map((f) => join(outbox, f))
    .map((p) => ({ p, t: statSync(p).mtimeMs, text: readFileSync(p, 'utf8').replace(/\r/g, '') }))
    .filter((m) => m.text.includes(`To: ${to}`) && about.test(m.text))
    .sort((a, b) => b.t - a.t);
  const found = mails[0] && code.exec(mails[0].text);
  return found ? found[1] : null;
}

// Signs up through the screens and closes the Recovery Kit; answers the account key.
export async function signUpInUi(page, { name, email, password }) {
  await page.getByRole('heading', { name: 'Sign in' }).waitFor();
  await page.getByRole('button', { name: 'Create account' }).click();
  await page.getByLabel('Your name').fill(name);
  await page.getByLabel('Email', { exact: true }).fill(email);
  await page.getByLabel('Master password', { exact: true }).fill(password);
  await page.getByLabel('Confirm master password').fill(password);
  await page.getByRole('button', { name: 'Create account' }).click();
  await page.getByRole('dialog', { name: 'Save your Recovery Kit' }).waitFor({ timeout: 30000 });
  const accountKey = (await page.getByTestId('account-key').textContent()).trim();
  await page.keyboard.press('Escape');
  await page.getByTestId('wide-shell').or(page.getByTestId('narrow-shell')).waitFor();
  return accountKey;
}

// Runs one core command from inside a browser-mode page (with the page's per-launch token), as
// the UI would; answers {ok, value}. Tests use it to set up data the screens then show.
export function callCore(page, command, args = {}) {
  if (webVault) return callWorkerCore(page, command, args);
  return page.evaluate(
    async ([command, args]) => {
      const token = sessionStorage.getItem('zqr.serveToken');
      const res = await fetch('/_zqr/core', {
        method: 'POST',
        headers: { 'X-Zqr-Token': token ?? '', 'Content-Type': 'application/json' },
        body: JSON.stringify({ command, args }),
      });
      return res.json();
    },
    [command, args],
  );
}

// callCore in the web vault: the command goes to the page's core worker and its answer is taken
// out there, before it would reach the page (core-worker.js keeps the module in `core`).
async function callWorkerCore(page, command, args) {
  const worker = await waitFor(() => page.workers().find((w) => w.url().endsWith('/core-worker.js')));
  return worker.evaluate(
    async ([command, args]) => {
      const module = await self.core;
      if (!self.testCalls) {
        self.testCalls = new Map();
        const post = module.zqrPost;
        module.zqrPost = (m) => {
          const waiting = m.type === 'result' && self.testCalls.get(m.id);
          if (!waiting) return post(m);
          self.testCalls.delete(m.id);
          waiting({ ok: m.ok, value: m.value });
        };
      }
      const id = -1 - self.testCalls.size - Math.floor(Math.random() * 1e9);
      return new Promise((resolve) => {
        self.testCalls.set(id, resolve);
        module.zqrInvoke(id, command, args);
      });
    },
    [command, args],
  );
}

// The same, failing the test with the core's message when the command fails.
export async function mustCallCore(page, command, args = {}) {
  const r = await callCore(page, command, args);
  if (!r.ok) throw new Error(`${command} failed: ${JSON.stringify(r.value)}`);
  return r.value;
}

// The zqr command line as a second client: `lines` are written to its standard input one by one;
// a function among them is awaited first and its answer written (a code that arrives by e-mail).
export function runCli(service, dataDir, args, lines = []) {
  return new Promise((resolve, reject) => {
    const child = spawn(cliProgram, ['--api', `${service.origin}/api`, '--data-dir', dataDir, ...args], {
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (err += d));
    child.on('error', reject);
    child.on('exit', (code) => resolve({ code, out, err }));
    void (async () => {
      for (const line of lines) child.stdin.write(`${typeof line === 'function' ? await line() : line}\n`);
      child.stdin.end();
    })().catch(reject);
  });
}

// Signs in on a new device through the screens (account key and the e-mailed code) and waits for
// the shell; generous waits, for large vaults.
export async function signInInUi(page, service, { email, password, accountKey }) {
  await page.getByRole('heading', { name: 'Sign in' }).waitFor({ timeout: 30000 });
  await page.getByLabel('Email').fill(email);
  await page.getByLabel('Master password').fill(password);
  await page.getByLabel('Account key').fill(accountKey);
  await page.getByRole('button', { name: 'Sign in' }).click();
  await page.getByRole('heading', { name: 'Check your email' }).waitFor({ timeout: 120000 });
  const code = await waitFor(() => newestCode(join(service.data, 'outbox'), email));
  await page.getByLabel('Code').fill(code);
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByTestId('wide-shell').waitFor({ timeout: 300000 });
}

// Unlocks the remembered account through the unlock screen and waits for the shell.
export async function unlockInUi(page, password) {
  await page.getByRole('heading', { name: 'Unlock your vault' }).waitFor();
  await page.getByLabel('Master password').fill(password);
  await page.getByRole('button', { name: 'Unlock' }).click();
  await page.getByTestId('wide-shell').or(page.getByTestId('narrow-shell')).waitFor({ timeout: 30000 });
}

// A loopback proxy in front of the service that can be made slow or lossy, for the paths that
// must cope with a slow or failing service. `set({ delayMs, loseEvery })`: every answer waits
// `delayMs`; every `loseEvery`-th write (POST, PUT, PATCH, DELETE) reaches the service but its
// answer is replaced by a 502, as when a connection drops after the write. Use its `origin`
// where a service is expected.
export async function startFlakyProxy(service) {
  const target = new URL(service.origin);
  let delayMs = 0;
  let loseEvery = 0;
  let writes = 0;
  const server = createServer((req, res) => {
    const upstream = httpRequest(
      { host: target.hostname, port: target.port, method: req.method, path: req.url, headers: req.headers },
      (answer) => {
        const write = !['GET', 'HEAD', 'OPTIONS'].includes(req.method);
        const lose = write && loseEvery > 0 && ++writes % loseEvery === 0;
        const chunks = [];
        answer.on('data', (c) => chunks.push(c));
        answer.on('end', () =>
          setTimeout(() => {
            if (lose) {
              res.writeHead(502, { 'content-type': 'application/json' });
              res.end(JSON.stringify({ error: 'bad_gateway', message: 'Connection lost' }));
              return;
            }
            res.writeHead(answer.statusCode, answer.headers);
            res.end(Buffer.concat(chunks));
          }, delayMs),
        );
      },
    );
    upstream.on('error', () => {
      res.writeHead(502);
      res.end();
    });
    req.pipe(upstream);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    set(options) {
      delayMs = options.delayMs ?? 0;
      loseEvery = options.loseEvery ?? 0;
      writes = 0;
    },
    stop() {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
