// The browser extension's speed with a large vault: the time from focusing a sign-in field to the
// menu showing its logins (in the page, Chromium with the extension, the desktop core in browser
// mode), one message's round trip through the native host program (matches and fill), and the
// extension service worker's JavaScript heap. Prints one table row per figure.
// Usage (after ./test has built build-test):
//   ZQR_BUILD_DIR=build-test node web/bench/browser-extension.mjs [10000]
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import * as h from '../e2e/harness.mjs';

const count = Number(process.argv[2] ?? 10000);
const runs = 30;
const password = 'harbor lantern quietly sixteen';
const email = 'bench-fill@example.com';

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const form = `<!doctype html><title>Sign in</title><form><input id="user" autocomplete="username">
  <input id="pass" type="password"><button type="button" id="other">Other</button></form>`;

async function cli(service, data, args, lines = []) {
  const r = await h.runCli(service, data, args, lines);
  if (r.code !== 0) throw new Error(`zqr ${args.join(' ')}: ${r.err}`);
  return r.out.trim();
}

// The native host as the browser runs it: length-prefixed JSON both ways, one message at a time.
function nativeHost(env) {
  const child = spawn(h.nativeHostProgram, ['chrome-extension://bench/'], { env: { ...process.env, ...env } });
  let buffer = Buffer.alloc(0);
  let waiting = null;
  child.stdout.on('data', (d) => {
    buffer = Buffer.concat([buffer, d]);
    if (waiting && buffer.length >= 4 && buffer.length >= 4 + buffer.readUInt32LE(0)) {
      const n = buffer.readUInt32LE(0);
      const answer = JSON.parse(buffer.subarray(4, 4 + n).toString('utf8'));
      buffer = buffer.subarray(4 + n);
      const done = waiting;
      waiting = null;
      done(answer);
    }
  });
  return {
    ask(message) {
      return new Promise((resolve) => {
        waiting = resolve;
        const body = Buffer.from(JSON.stringify(message));
        const length = Buffer.alloc(4);
        length.writeUInt32LE(body.length);
        child.stdin.write(Buffer.concat([length, body]));
      });
    },
    close: () => child.stdin.end(),
  };
}

// The resident memory of the browser's extension process (which runs the service worker), found
// as the --extension-process child of the browser started with this profile. An upper bound for
// the worker itself: the process's own runtime counts too.
function extensionProcessMemory(profile) {
  const procs = readdirSync('/proc').filter((p) => /^\d+$/.test(p));
  const info = new Map();
  for (const pid of procs) {
    try {
      // Chromium's children rewrite their command line into one text.
      const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').join(' ');
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      info.set(pid, { args, parent: /PPid:\s+(\d+)/.exec(status)[1], rssKb: Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0) });
    } catch {
      // gone meanwhile
    }
  }
  const ours = (pid) => {
    for (let p = pid; p && info.has(p); p = info.get(p).parent)
      if (info.get(p).args.includes(`--user-data-dir=${profile} `)) return true;
    return false;
  };
  const found = [...info].filter(([pid, i]) => i.args.includes('--extension-process') && ours(pid));
  if (found.length === 0) return 'n/a (no extension process found)';
  return found.map(([, i]) => `${(i.rssKb / 1024).toFixed(1)} MB`).join(', ');
}

// The service worker's JavaScript heap, asked through a page's DevTools session (the worker's
// own target is attached from there).
async function workerHeap(context, page) {
  const cdp = await context.newCDPSession(page);
  const { targetInfos } = await cdp.send('Target.getTargets');
  const worker = targetInfos.find((t) => t.type === 'service_worker' && t.url.endsWith('/background.js'));
  if (!worker) return 'n/a (no service worker)';
  const { sessionId } = await cdp.send('Target.attachToTarget', { targetId: worker.targetId, flatten: false });
  const answer = new Promise((resolve) =>
    cdp.on('Target.receivedMessageFromTarget', (e) => {
      const m = JSON.parse(e.message);
      if (m.id === 1) resolve(m.result);
    }),
  );
  await cdp.send('Target.sendMessageToTarget', { sessionId, message: JSON.stringify({ id: 1, method: 'Runtime.getHeapUsage' }) });
  const usage = await answer;
  await cdp.detach();
  return `${(usage.usedSize / 1048576).toFixed(1)} MB used, ${(usage.totalSize / 1048576).toFixed(1)} MB reserved`;
}

const sites = createServer((req, res) => res.end(form));
await new Promise((r) => sites.listen(0, '127.0.0.1', r));
const port = sites.address().port;
const target = `http://shop.localhost:${port}`;
const service = await h.startReferenceService();
const runtimeDir = mkdtempSync(join(tmpdir(), 'zqr-bench-runtime-'));
const cliData = mkdtempSync(join(tmpdir(), 'zqr-bench-cli-'));
const device = await h.startDevice(service, { env: { XDG_RUNTIME_DIR: runtimeDir } });
const browser = await h.launchBrowser({ extension: true, env: { XDG_RUNTIME_DIR: runtimeDir } });
try {
  // A vault of `count` logins on other sites, and three on the page's.
  const accountKey = await cli(service, cliData, ['signup', '--email', email, '--name', 'Bench', '--password-stdin'], [password]);
  const vaults = JSON.parse(await cli(service, cliData, ['vault', 'list', '--format', 'json', '--password-stdin'], [password]));
  const rows = ['name,url,username,password,note'];
  for (let i = 0; i < count; i++) rows.push(`Site ${i},https://site${i}.example.com/login,user${i}@example.com,pw-${i},`);
  for (let i = 0; i < 3; i++) rows.push(`Shop ${i},${target}/,shopper${i},shop-pw-${i},`);
  const file = join(cliData, 'items.csv');
  writeFileSync(file, rows.join('\n') + '\n');
  await cli(service, cliData, ['import', file, '--vault', vaults[0].id, '--password-stdin'], [password]);

  const app = await browser.context.newPage();
  await app.emulateMedia({ reducedMotion: 'reduce' });
  await app.goto(device.address);
  await h.signInInUi(app, service, { email, password, accountKey });

  // Pair through the app's prompt.
  const page = await browser.context.newPage();
  await page.goto(`${target}/`);
  await page.locator('#user').click();
  await page.locator('zentrovale-fill-menu').getByText('confirm the code').waitFor();
  await app.getByRole('dialog', { name: /fill from your vault/ }).getByRole('button', { name: 'Allow' }).click();

  // Focus to menu: timed in the page, from the focus event to the menu holding its logins.
  const menuTimes = [];
  for (let run = 0; run < runs; run++) {
    await page.goto(`${target}/`);
    const shown = page.evaluate(
      () =>
        new Promise((resolve) => {
          let start = 0;
          document.addEventListener('focusin', () => (start = performance.now()), { capture: true, once: true });
          const watch = new MutationObserver(() => {
            const menu = document.querySelector('zentrovale-fill-menu');
            if (start && menu?.shadowRoot?.querySelectorAll('button').length === 3) {
              watch.disconnect();
              resolve(performance.now() - start);
            }
          });
          watch.observe(document.documentElement, { childList: true, subtree: true });
        }),
    );
    await page.locator('#user').click();
    menuTimes.push(await shown);
  }

  // Measured at once: an idle worker's process may end.
  const memory = extensionProcessMemory(browser.profile);
  const heap = await workerHeap(browser.context, page);

  // Round trips through the native host program with the extension's own pairing.
  const worker = browser.context.serviceWorkers()[0] ?? (await browser.context.waitForEvent('serviceworker'));
  const { pairingId, key } = await worker.evaluate(async () => (await chrome.storage.local.get('pairing')).pairing);
  const host = nativeHost({ XDG_RUNTIME_DIR: runtimeDir });
  const trip = { matches: [], fill: [] };
  const first = await host.ask({ op: 'matches', url: `${target}/`, pairingId, key });
  for (let run = 0; run < runs; run++) {
    let start = performance.now();
    await host.ask({ op: 'matches', url: `${target}/`, pairingId, key });
    trip.matches.push(performance.now() - start);
    start = performance.now();
    await host.ask({ op: 'fill', url: `${target}/`, itemId: first.logins[0].id, pairingId, key });
    trip.fill.push(performance.now() - start);
  }
  host.close();


  console.log(`| Figure (${count.toLocaleString('en')} items, ${runs} runs) | Median | Slowest |`);
  console.log('|---|---|---|');
  console.log(`| focus to menu with logins | ${median(menuTimes).toFixed(1)} ms | ${Math.max(...menuTimes).toFixed(1)} ms |`);
  console.log(`| native host round trip: matches | ${median(trip.matches).toFixed(1)} ms | ${Math.max(...trip.matches).toFixed(1)} ms |`);
  console.log(`| native host round trip: fill | ${median(trip.fill).toFixed(1)} ms | ${Math.max(...trip.fill).toFixed(1)} ms |`);
  console.log(`| service worker JavaScript heap | ${heap} | |`);
  console.log(`| extension process resident memory (the worker's renderer, with its runtime) | ${memory} | |`);
} finally {
  await browser.close();
  await device.stop();
  await h.stopReferenceService(service);
  sites.close();
  rmSync(runtimeDir, { recursive: true, force: true });
  rmSync(cliData, { recursive: true, force: true });
}
