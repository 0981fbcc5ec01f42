// Browser mode end to end: the real zentrovale-vault --serve (against the real reference service
// when it is built) driven by Chromium.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import http from 'node:http';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  haveVault,
  launchBrowser,
  outputDir,
  startProgram,
  startReferenceService,
  stopProgram,
  stopReferenceService,
  vaultProgram,
} from './harness.mjs';

describe('browser mode', { skip: !haveVault && 'zentrovale-vault is not built' }, () => {
  let service;
  let vault;
  let browser;
  let address;
  let origin;

  before(async () => {
    service = await startReferenceService();
    const api = service ? `${service.origin}/api` : 'http://127.0.0.1:9/api';
    vault = await startProgram(vaultProgram, ['--serve', '--listen', '127.0.0.1:0', '--api', api]);
    address = vault.line;
    origin = new URL(address).origin;
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await stopProgram(vault);
    await stopReferenceService(service);
  });

  test('the page boots, reaches the core and drops the token from the address', async () => {
    const page = await browser.context.newPage();
    const problems = [];
    page.on('console', (m) => m.type() === 'error' && problems.push(m.text()));
    page.on('pageerror', (e) => problems.push(String(e)));
    await page.goto(address);
    await page.getByTestId('core-version').waitFor();
    assert.match(await page.getByTestId('core-version').textContent(), /^Core \d+\.\d+\.\d+$/);
    // No desktop host here: the label has only the build id.
    assert.match(await page.getByTestId('version').textContent(), /^Build \S+$/);
    assert.equal(await page.title(), 'Zentrovale Vault');
    assert.equal(new URL(page.url()).hash, '');
    assert.equal(await page.evaluate(() => typeof window.hostBridge), 'undefined');
    // A reload keeps working: the token lives in session storage.
    await page.reload();
    await page.getByTestId('core-version').waitFor();
    assert.deepEqual(problems, []);
    mkdirSync(outputDir, { recursive: true });
    await page.screenshot({ path: join(outputDir, 'browser-mode.png') });
    await page.close();
  });

  test('without the token the page shows only the fallback', async () => {
    const page = await browser.context.newPage();
    await page.goto(`${origin}/`);
    await page.getByRole('heading', { name: 'This browser can’t run Zentrovale Vault' }).waitFor();
    assert.equal(await page.getByTestId('core-version').count(), 0);
    await page.close();
  });

  test('shared links open the shared-item page, never the vault application', async () => {
    const page = await browser.context.newPage();
    await page.goto(address.replace('/#', '/s/0190abcd#'));
    await page.getByTestId('shared-item-page').waitFor();
    assert.equal(await page.getByTestId('core-version').count(), 0);
    await page.close();
  });

  test('the core refuses calls without the token, from other origins and under other host names', async () => {
    const page = await browser.context.newPage();
    await page.goto(address);
    await page.getByTestId('core-version').waitFor();
    const statuses = await page.evaluate(async () => {
      const call = (headers) =>
        fetch('/_zqr/core', { method: 'POST', headers, body: JSON.stringify({ command: 'version' }) }).then((r) => r.status);
      return { noToken: await call({}), badToken: await call({ 'X-Zqr-Token': 'nope' }) };
    });
    assert.deepEqual(statuses, { noToken: 401, badToken: 401 });

    // A page of another origin (the reference service, or a blank page) holding the token is
    // still refused: its Origin gives it away.
    const token = new URL(address).hash.replace('#token=', '');
    const foreign = await browser.context.newPage();
    await foreign.goto('about:blank');
    const foreignStatus = await foreign.evaluate(
      async ({ url, token }) => {
        try {
          const r = await fetch(url, { method: 'POST', headers: { 'X-Zqr-Token': token }, body: '{"command":"version"}' });
          return r.status;
        } catch {
          return 'blocked';
        }
      },
      { url: `${origin}/_zqr/core`, token },
    );
    assert.notEqual(foreignStatus, 200);

    // DNS rebinding: the same server reached under another name is refused outright.
    const rebound = await new Promise((resolve, reject) => {
      const u = new URL(origin);
      http
        .get({ host: u.hostname, port: u.port, path: '/', headers: { Host: `attacker.example:${u.port}` } }, (r) => {
          r.resume();
          resolve(r.statusCode);
        })
        .on('error', reject);
    });
    assert.equal(rebound, 403);
    await page.close();
    await foreign.close();
  });
});
