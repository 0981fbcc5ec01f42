// Unlock of a large vault in the web vault (the WebAssembly core in Chromium) beside the desktop
// core (browser mode, the same UI in the same Chromium): an account with N imported logins is
// unlocked from the lock screen, timed from the click on Unlock to the item list showing (key
// derivation included; zqr-bench-crypto-web gives its share). Prints the module's size and one
// table row per vault size and core.
// Usage (after ./test has built build-test and build-wasm):
//   ZQR_BUILD_DIR=build-test node web/bench/web-vault-unlock.mjs [1000,10000]
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { brotliCompressSync, gzipSync } from 'node:zlib';

process.env.ZQR_E2E_WEB_VAULT = '1';
const h = await import('../e2e/harness.mjs');

const sizes = (process.argv[2] ?? '1000,10000').split(',').map(Number);
const password = 'harbor lantern quietly sixteen';

function csvOf(count) {
  const rows = ['name,url,username,password,note'];
  for (let i = 0; i < count; i++) rows.push(`Site ${i},https://site${i}.example.com/login,user${i}@example.com,pw-${i}-${'x'.repeat(12)},note ${i}`);
  return rows.join('\n') + '\n';
}

async function cli(service, data, args, lines = []) {
  const r = await h.runCli(service, data, args, lines);
  if (r.code !== 0) throw new Error(`zqr ${args.join(' ')}: ${r.err}`);
  return r.out.trim();
}

// Lock, then unlock timed until the first row of the item list shows.
async function timedUnlock(page) {
  await page.getByTestId('lock').click();
  await page.getByRole('heading', { name: 'Unlock your vault' }).waitFor();
  await page.getByLabel('Master password').fill(password);
  const start = Date.now();
  await page.getByRole('button', { name: 'Unlock' }).click();
  await page.getByTestId('wide-shell').waitFor({ timeout: 300000 });
  await page.locator('.item-row').first().waitFor({ timeout: 300000 });
  const shown = Date.now() - start;
  return shown;
}

const service = await h.startReferenceService();
const browser = await h.launchBrowser();
const wasm = readFileSync(join(h.webCoreDir, 'zqr-core.wasm'));
console.log(`zqr-core.wasm: ${(wasm.length / 1048576).toFixed(2)} MB, gzip ${(gzipSync(wasm).length / 1048576).toFixed(2)} MB, brotli ${(brotliCompressSync(wasm).length / 1048576).toFixed(2)} MB`);
console.log('| Items | Core | Run | Unlock to list (wall) |');
console.log('|---|---|---|---|');
try {
  for (const count of sizes) {
    const cliData = mkdtempSync(join(tmpdir(), 'zqr-bench-cli-'));
    const email = `bench${count}@example.com`;
    const accountKey = await cli(service, cliData, ['signup', '--email', email, '--name', 'Bench', '--password-stdin'], [password]);
    const vaults = JSON.parse(await cli(service, cliData, ['vault', 'list', '--format', 'json', '--password-stdin'], [password]));
    const file = join(cliData, 'items.csv');
    writeFileSync(file, csvOf(count));
    await cli(service, cliData, ['import', file, '--vault', vaults[0].id, '--password-stdin'], [password]);

    // The web vault, then the desktop core in browser mode, each a device of its own.
    const web = await h.startDevice(service);
    const native = await h.startProgram(h.vaultProgram, ['--serve', '--listen', '127.0.0.1:0', '--api', `${service.origin}/api`], {
      env: { XDG_DATA_HOME: mkdtempSync(join(tmpdir(), 'zqr-bench-device-')) },
    });
    for (const [name, address] of [['web vault (WebAssembly)', web.address], ['desktop core (browser mode)', native.line]]) {
      const page = await browser.context.newPage();
      await page.emulateMedia({ reducedMotion: 'reduce' });  // no unlock animation in the figures
      await page.goto(address);
      await h.signInInUi(page, service, { email, password, accountKey });
      for (let run = 1; run <= 2; run++) {
        console.log(`| ${count.toLocaleString('en')} | ${name} | ${run} | ${await timedUnlock(page)} ms |`);
      }
      await page.close();
    }
    await h.stopProgram(native);
    rmSync(cliData, { recursive: true, force: true });
  }
} finally {
  await browser.close();
  await h.stopReferenceService(service);
}
