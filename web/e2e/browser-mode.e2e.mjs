// Browser mode end to end: the real zentrovale-vault --serve (against the real reference service
// when it is built) driven by Chromium.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import http from 'node:http';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  expectCount,
  expectText,
  haveServer,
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
  let dataHome;

  before(async () => {
    service = await startReferenceService();
    const api = service ? `${service.origin}/api` : 'http://127.0.0.1:9/api';
    // The device store goes to a throw-away data folder, never the user's.
    dataHome = mkdtempSync(join(tmpdir(), 'zqr-e2e-vault-'));
    vault = await startProgram(vaultProgram, ['--serve', '--listen', '127.0.0.1:0', '--api', api], {
      env: { XDG_DATA_HOME: dataHome },
    });
    address = vault.line;
    origin = new URL(address).origin;
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await stopProgram(vault);
    await stopReferenceService(service);
    if (dataHome) rmSync(dataHome, { recursive: true, force: true });
  });

  test('the page boots, reaches the core and drops the token from the address', async () => {
    const page = await browser.context.newPage();
    const problems = [];
    page.on('console', (m) => m.type() === 'error' && problems.push(m.text()));
    page.on('pageerror', (e) => problems.push(String(e)));
    await page.goto(address);
    await page.getByTestId('core-version').waitFor();
    await expectText(page.getByTestId('core-version'), /^Core \d+\.\d+\.\d+$/);
    // No desktop host here: the label has only the build id.
    await expectText(page.getByTestId('version'), /^Build \S+$/);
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
    await expectCount(page.getByTestId('core-version'), 0);
    await page.close();
  });

  test('shared links open the shared-item page, never the vault application', async () => {
    const page = await browser.context.newPage();
    await page.goto(address.replace('/#', '/s/0190abcd#'));
    await page.getByTestId('shared-item-page').waitFor();
    await expectCount(page.getByTestId('core-version'), 0);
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

  test('sign-up, lock, unlock and an item save run through the core against the service', { skip: !haveServer && 'the reference service is not built' }, async () => {
    const page = await browser.context.newPage();
    await page.goto(address);
    await page.getByTestId('core-version').waitFor();
    const r = await page.evaluate(async () => {
      const token = sessionStorage.getItem('zqr.serveToken');
      const call = async (command, args = {}) => {
        const res = await fetch('/_zqr/core', {
          method: 'POST',
          headers: { 'X-Zqr-Token': token, 'Content-Type': 'application/json' },
          body: JSON.stringify({ command, args }),
        });
        return res.json();
      };
      const password = 'correct horse battery staple';
      const out = {};
      out.signUp = await call('signUp', { name: 'Ann Example', email: 'ann@example.com', password });
      out.state = await call('state');
      out.accounts = await call('accounts');
      out.vaults = await call('vaults', { since: 0 });
      const primary = out.vaults.value.upserts.map((u) => u.value).find((v) => v.isPrimary);
      const blank = await call('blankItem', { type: 'login' });
      out.save = await call('saveItem', { vaultId: primary.id, item: { ...blank.value, title: 'Example login' } });
      out.items = await call('items', { since: 0 });
      out.itemsAgain = await call('items', { since: out.items.value.version });
      out.lock = await call('lock');
      out.locked = await call('state');
      out.wrongUnlock = await call('unlock', { accountId: out.state.value.accountId, password: 'wrong password' });
      out.unlock = await call('unlock', { accountId: out.state.value.accountId, password });
      out.unlocked = await call('state');
      return out;
    });
    assert.equal(r.signUp.ok, true, JSON.stringify(r.signUp));
    assert.match(r.signUp.value.accountKey, /^ZQ1-/);
    assert.equal(r.state.value.unlocked, true);
    assert.equal(r.accounts.value[0].email, 'ann@example.com');
    assert.equal('accountKey' in r.accounts.value[0], false);
    assert.equal(r.save.ok, true, JSON.stringify(r.save));
    assert.ok(r.items.value.upserts.some((u) => u.value.item.title === 'Example login'));
    assert.deepEqual([r.itemsAgain.value.upserts, r.itemsAgain.value.removed], [[], []]);
    assert.equal(r.lock.ok, true);
    assert.equal(r.locked.value.unlocked, false);
    assert.equal(r.wrongUnlock.ok, false);
    assert.ok(r.wrongUnlock.value.message);
    assert.equal(r.unlock.ok, true, JSON.stringify(r.unlock));
    assert.equal(r.unlocked.value.unlocked, true);
    await page.close();
  });
});
