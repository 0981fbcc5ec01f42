// The browser extension in Debian's Chromium against the real app core (browser mode) and the
// real service: pairing, fill offers by site, frames, save and update after a sign-in, a locked
// app, and a removed pairing. Test sites are served on loopback under *.localhost names, which
// Chromium resolves to loopback itself.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  haveCli,
  haveExtension,
  haveServer,
  haveVault,
  launchBrowser,
  mustCallCore,
  nativeHostProgram,
  newestCode,
  openPage,
  runCli,
  signUpInUi,
  startDevice,
  startReferenceService,
  stopReferenceService,
  unlockInUi,
  waitFor,
  webVault,
} from './harness.mjs';

const email = 'fay.filler@example.com';
const password = 'correct horse battery staple 7';
const otpSecret = 'JBSWY3DPEHPK3PXP';

// The test sites: one login form, a page that frames another address, a sign-in's landing page.
function sitePage(url) {
  if (url.pathname === '/frame') {
    const src = url.searchParams.get('src');
    return `<!doctype html><title>Framing</title><h1>Framing</h1><iframe id="inner" src="${src}" width="600" height="400"></iframe>`;
  }
  if (url.pathname === '/welcome') return '<!doctype html><title>Welcome</title><h1>Welcome</h1>';
  if (url.pathname === '/signup')
    return `<!doctype html><title>Sign up</title>
      <form method="post" action="/welcome">
        <label>Username <input id="user" name="username" autocomplete="username"></label>
        <label>New password <input id="new" name="password" type="password" autocomplete="new-password"></label>
        <label>Repeat it <input id="again" name="confirm" type="password" autocomplete="new-password"></label>
        <button type="submit">Create account</button>
      </form>`;
  if (url.pathname === '/step1')
    return `<!doctype html><title>Sign in</title>
      <form method="post" action="/login"><label>Email <input id="user" name="email" type="email"></label>
      <button type="submit">Next</button></form>`;
  if (url.pathname === '/code')
    return `<!doctype html><title>Code</title>
      <form method="post" action="/welcome">
        <label>Code <input id="code" name="code" inputmode="numeric" autocomplete="one-time-code"></label>
        <button type="submit">Verify</button>
      </form>`;
  return `<!doctype html><title>Sign in</title>
    <form method="post" action="/welcome">
      <label>Username <input id="user" name="username" autocomplete="username"></label>
      <label>Password <input id="pass" name="password" type="password" autocomplete="current-password"></label>
      <button type="submit">Sign in</button>
    </form>
    <script>
      window.seen = [];
      for (const id of ['user', 'pass'])
        for (const type of ['input', 'change'])
          document.getElementById(id).addEventListener(type, () => window.seen.push(id + ':' + type));
    </script>`;
}

function startSites() {
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://site');
    req.resume();
    res.setHeader('Content-Type', 'text/html; charset=utf-8');
    res.end(sitePage(url));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// One message to the native host program as the browser would send it; its answer.
function askNativeHost(env, message) {
  return new Promise((resolve, reject) => {
    const child = spawn(nativeHostProgram, ['chrome-extension://test/'], { env: { ...process.env, ...env } });
    let out = Buffer.alloc(0);
    child.stdout.on('data', (d) => {
      out = Buffer.concat([out, d]);
      if (out.length >= 4 && out.length >= 4 + out.readUInt32LE(0)) {
        resolve(JSON.parse(out.subarray(4, 4 + out.readUInt32LE(0)).toString('utf8')));
        child.stdin.end();
      }
    });
    child.on('error', reject);
    const body = Buffer.from(JSON.stringify(message));
    const length = Buffer.alloc(4);
    length.writeUInt32LE(body.length);
    child.stdin.write(Buffer.concat([length, body]));
  });
}

describe(
  'browser extension',
  {
    skip:
      ((!haveVault || !haveServer || !haveCli || !haveExtension) && 'the app, service, zqr and extension must be built') ||
      (webVault && 'the web vault has no browser extension channel'),
  },
  () => {
    let service;
    let device;
    let browser;
    let app;
    let sites;
    let port;
    let runtimeDir;
    let cliData;
    let accountKey;

    const at = (host, path = '/login') => `http://${host}:${port}${path}`;
    const menuOf = (where) => where.locator('zentrovale-fill-menu');
    const entries = async () => (await mustCallCore(app, 'items', { since: 0 })).upserts.map((u) => u.value);
    const entryTitled = async (title) => (await entries()).find((e) => e.item.title === title);

    // Focuses a field (the username) of a page or frame; the menu's login titles, or its note.
    async function offered(where, field = '#user') {
      await where.locator(field).click();
      const menu = menuOf(where);
      await menu.waitFor();
      const titles = await menu.locator('button .title').allTextContents();
      const note = (await menu.locator('.note').allTextContents()).join(' ');
      return { titles, note };
    }

    async function pairedIds() {
      return (await mustCallCore(app, 'browserPairings')).paired.map((p) => p.id);
    }

    before(async () => {
      service = await startReferenceService();
      runtimeDir = mkdtempSync(join(tmpdir(), 'zqr-e2e-runtime-'));
      device = await startDevice(service, { env: { XDG_RUNTIME_DIR: runtimeDir } });
      sites = await startSites();
      port = sites.address().port;
      browser = await launchBrowser({ extension: true, env: { XDG_RUNTIME_DIR: runtimeDir } });
      app = await openPage(browser, device);
      accountKey = await signUpInUi(app, { name: 'Fay Filler', email, password });
      cliData = mkdtempSync(join(tmpdir(), 'zqr-e2e-cli-'));
      const vaultId = (await mustCallCore(app, 'vaults', { since: 0 })).upserts.map((u) => u.value).find((v) => v.isPrimary).id;
      const login = async (title, fields, more = {}) => {
        const item = await mustCallCore(app, 'blankItem', { type: 'login' });
        await mustCallCore(app, 'saveItem', { vaultId, item: { ...item, title, fields, ...more } });
      };
      await login('Shop', { username: 'fay', password: 'shop-pass-1', url: at('shop.localhost', '') });
      await login('Shop front door only', { username: 'fay-exact', password: 'exact-pass', url: at('shop.localhost', '') }, { exactHost: true });
      await login('Shop over https', { username: 'fay-tls', password: 'tls-pass', url: `https://shop.localhost:${port}` });
      await login('Other site', { username: 'fay-other', password: 'other-pass', url: at('other.localhost', '') });
      await login('Look-alike', { username: 'fay-look', password: 'look-pass', url: at('shop-localhost.localhost', '') });
      await login('Codes', { username: 'fay-codes', password: 'codes-pass', url: at('codes.localhost', ''), otp: otpSecret });
    });

    after(async () => {
      await browser?.close();
      await device?.stop();
      await stopReferenceService(service);
      sites?.close();
      if (runtimeDir) rmSync(runtimeDir, { recursive: true, force: true });
      if (cliData) rmSync(cliData, { recursive: true, force: true });
    });

    test('an unpaired extension is refused, and the first use asks the app with the code the menu shows', async () => {
      const env = { XDG_RUNTIME_DIR: runtimeDir };
      const forged = { pairingId: '0123456789abcdef0123456789abcdef', key: 'k'.repeat(43) };
      const refused = await askNativeHost(env, { op: 'matches', url: at('shop.localhost'), ...forged });
      assert.equal(refused.ok, false);
      assert.equal(refused.code, 'unpaired');
      assert.equal(refused.logins, undefined);

      const page = await browser.context.newPage();
      await page.goto(at('shop.localhost'));
      const first = await offered(page);
      assert.deepEqual(first.titles, []);
      const code = /confirm the code (\d{3} \d{3})/.exec(first.note)?.[1];
      assert.ok(code, first.note);
      const prompt = app.getByRole('dialog', { name: 'Allow Chromium to fill from your vault?' });
      await prompt.waitFor();
      assert.equal(await prompt.getByTestId('pairing-code').textContent(), code);
      await prompt.getByRole('button', { name: 'Allow' }).click();
      await prompt.waitFor({ state: 'detached' });
      await waitFor(async () => (await pairedIds()).length === 1);
      await page.close();
    });

    test('fill offers only the logins of the site and types them in as a person would', async () => {
      const page = await browser.context.newPage();
      await page.goto(at('shop.localhost'));
      const { titles } = await offered(page);
      // Not the other site, its look-alike host, nor the https login on this http page.
      assert.deepEqual(titles, ['Shop', 'Shop front door only']);
      // A page's own script cannot pick a login for the person.
      await menuOf(page).evaluate((host) => host.shadowRoot.querySelector('button').click());
      assert.equal(await page.locator('#pass').inputValue(), '');
      await offered(page);
      await menuOf(page).locator('button', { hasText: 'Shop' }).first().click();
      await waitFor(async () => (await page.locator('#pass').inputValue()) === 'shop-pass-1');
      assert.equal(await page.locator('#user').inputValue(), 'fay');
      const seen = await page.evaluate(() => window.seen);
      for (const e of ['user:input', 'user:change', 'pass:input', 'pass:change']) assert.ok(seen.includes(e), e);

      // The first step of a two-step sign-in: the username alone.
      await page.goto(at('shop.localhost', '/step1'));
      assert.deepEqual((await offered(page)).titles, ['Shop', 'Shop front door only']);
      await menuOf(page).locator('button', { hasText: 'fay-exact' }).click();
      await waitFor(async () => (await page.locator('#user').inputValue()) === 'fay-exact');
      await page.close();
    });

    test('exactHost keeps a subdomain out, and frames get only what their own site matches', async () => {
      const page = await browser.context.newPage();
      await page.goto(at('login.shop.localhost'));
      assert.deepEqual((await offered(page)).titles, ['Shop']);

      await page.goto(`${at('shop.localhost', '/frame')}?src=${encodeURIComponent(at('login.shop.localhost'))}`);
      const sameSite = page.frameLocator('#inner');
      assert.deepEqual((await offered(sameSite)).titles, ['Shop']);

      await page.goto(`${at('shop.localhost', '/frame')}?src=${encodeURIComponent(at('evil.localhost'))}`);
      // The frame's own address decides, not the page that frames it.
      const crossSite = await offered(page.frameLocator('#inner'));
      assert.deepEqual(crossSite.titles, []);
      assert.match(crossSite.note, /No logins saved for this site/);
      await page.close();
    });

    test('a submitted new login is saved to the vault, and a changed password updates it with history', async () => {
      const page = await browser.context.newPage();
      await page.goto(at('newsite.localhost'));
      await page.locator('#user').fill('fresh-fay');
      await page.locator('#pass').fill('brand-new-pass-9');
      await page.getByRole('button', { name: 'Sign in' }).click();
      await page.getByRole('heading', { name: 'Welcome' }).waitFor();
      await page.locator('zentrovale-save-bar').getByRole('button', { name: 'Save to Zentrovale Vault' }).click();
      await page.locator('zentrovale-save-bar').getByText('Saved to Zentrovale Vault.').waitFor();

      const signin = await runCli(service, cliData, ['signin', '--email', email, '--password-stdin'], [
        accountKey,
        password,
        () => waitFor(() => newestCode(join(service.data, 'outbox'), email), { timeoutMs: 30000 }),
      ]);
      assert.equal(signin.code, 0, signin.err);
      const saved = await waitFor(() => entryTitled('newsite.localhost'));
      const got = await runCli(service, cliData, ['item', 'get', saved.id, '--json', '--password-stdin'], [password]);
      assert.equal(got.code, 0, got.err);
      const record = JSON.parse(got.out);
      assert.equal(record.item.fields.username, 'fresh-fay');
      assert.equal(record.item.fields.password, 'brand-new-pass-9');
      assert.equal(record.item.fields.url, at('newsite.localhost', ''));

      await page.goto(at('shop.localhost'));
      await page.locator('#user').fill('fay');
      await page.locator('#pass').fill('shop-pass-2');
      await page.getByRole('button', { name: 'Sign in' }).click();
      await page.getByRole('heading', { name: 'Welcome' }).waitFor();
      await page.locator('zentrovale-save-bar').getByRole('button', { name: 'Update password' }).click();
      await page.locator('zentrovale-save-bar').getByText('Password updated.').waitFor();
      const updated = await waitFor(async () => {
        const shop = await entryTitled('Shop');
        return shop?.item.fields.password === 'shop-pass-2' && shop;
      });
      assert.deepEqual(
        updated.item.pwHistory.map((h) => h.v),
        ['shop-pass-1'],
      );
      await page.close();
    });

    test('a new-password field gets a generated password under the policy, saved with the new login', async () => {
      const page = await browser.context.newPage();
      await page.goto(at('signup.localhost', '/signup'));
      await page.locator('#user').fill('new-fay');
      const menu = await offered(page, '#new');
      assert.deepEqual(menu.titles, ['Use a generated password']);
      await menuOf(page).getByRole('menuitem').click();
      const generated = await waitFor(() => page.locator('#new').inputValue());
      assert.equal(generated.length, (await mustCallCore(app, 'generatorDefaults')).length);
      assert.equal(await page.locator('#again').inputValue(), generated);
      await page.getByRole('button', { name: 'Create account' }).click();
      await page.locator('zentrovale-save-bar').getByRole('button', { name: 'Save to Zentrovale Vault' }).click();
      await page.locator('zentrovale-save-bar').getByText('Saved to Zentrovale Vault.').waitFor();
      const saved = await waitFor(() => entryTitled('signup.localhost'));
      assert.equal(saved.item.fields.password, generated);
      assert.equal(saved.item.fields.username, 'new-fay');
      await page.close();
    });

    test('a one-time-code field offers the logins with codes and fills the current one', async () => {
      const page = await browser.context.newPage();
      await page.goto(at('codes.localhost', '/code'));
      const menu = await offered(page, '#code');
      assert.deepEqual(menu.titles, ['Codes']);
      const before = (await mustCallCore(app, 'totpCode', { stored: otpSecret })).code;
      await menuOf(page).getByRole('menuitem').click();
      const filled = await waitFor(() => page.locator('#code').inputValue());
      const after = (await mustCallCore(app, 'totpCode', { stored: otpSecret })).code;
      assert.ok([before, after].includes(filled), `${filled} is neither ${before} nor ${after}`);
      await page.close();
    });

    test('a website link clicked in the vault fills the tab it opened', async () => {
      // The vault's page learns of the extension once the browser is paired.
      await app.reload();
      await unlockInUi(app, password);
      await waitFor(() => app.evaluate(() => document.documentElement.dataset.zqrExtension === '1'));
      await app.locator('.row.item-row').filter({ has: app.locator('.row-title', { hasText: /^Shop$/ }) }).click();
      const link = app.getByRole('link', { name: at('shop.localhost', '') });
      const [opened] = await Promise.all([browser.context.waitForEvent('page'), link.click()]);
      await waitFor(async () => (await opened.locator('#pass').inputValue().catch(() => '')) !== '');
      assert.equal(await opened.locator('#user').inputValue(), 'fay');
      assert.equal(await opened.locator('#pass').inputValue(), 'shop-pass-2');
      await opened.close();
    });

    test('a locked app fills nothing and says so; a removed pairing stops working', async () => {
      const page = await browser.context.newPage();
      await mustCallCore(app, 'lock');
      await page.goto(at('shop.localhost'));
      // Only the way to the app: no login, and its click fills nothing.
      const locked = await offered(page);
      assert.deepEqual(locked.titles, ['Zentrovale Vault is locked']);
      await menuOf(page).getByRole('menuitem').click();
      await menuOf(page).waitFor({ state: 'detached' });
      assert.equal(await page.locator('#pass').inputValue(), '');
      await app.reload();
      await unlockInUi(app, password);

      await page.goto(at('shop.localhost'));
      assert.deepEqual((await offered(page)).titles, ['Shop', 'Shop front door only']);
      await app.getByRole('button', { name: 'Settings', exact: true }).click();
      await app.getByTestId('settings-nav-apps').click();
      await app.getByTestId('paired-browser').getByText('Chromium').waitFor();
      await app.getByTestId('paired-browser').getByRole('button', { name: 'Remove' }).click();
      await app.getByTestId('paired-browsers').getByText('No browser is paired.', { exact: false }).waitFor();
      assert.deepEqual(await pairedIds(), []);
      await page.goto(at('shop.localhost'));
      const removed = await offered(page);
      assert.deepEqual(removed.titles, []);
      assert.match(removed.note, /confirm the code/);
      await page.close();
    });
  },
);
