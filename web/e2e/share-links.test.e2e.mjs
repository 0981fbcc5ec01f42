// Share links end to end. The core (the zqr command line, and the app in browser mode) makes a
// link; the reference service serves it; the share page's own JavaScript (src/share/
// sharePayload.js) opens it in Node and in a fresh Chromium profile that has no core and no
// account. Covers links with and without a recipient (code from the service's outbox), expired,
// used-up and turned-off links, and that the secret never reaches the service's log or data.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openSharePayload } from '../src/share/sharePayload.js';
import {
  expectText,
  expectValue,
  haveCli,
  haveServer,
  haveVault,
  haveWebDist,
  launchBrowser,
  mustCallCore,
  newestCode,
  openPage,
  outputDir,
  runCli,
  signUpInUi,
  startDevice,
  startReferenceService,
  stopReferenceService,
  waitFor,
} from './harness.mjs';

const wide = { width: 1240, height: 820 };

// The code in the newest share-code mail to `to`.
const shareCode = (outbox, to) => newestCode(outbox, to, { about: /open a shared item/, code: /\n(\d{6})\n/ });

function parseLink(link) {
  const m = /^(https?:\/\/[^/]+)\/s\/([0-9a-f-]{36})#([A-Za-z0-9_-]{43})$/.exec(link);
  assert.ok(m, `not a share link: ${link}`);
  return { origin: m[1], id: m[2], secret: m[3] };
}

// Every file the service keeps, as text (the outbox's mails excepted: they carry codes, not secrets).
function storedText(dataDir) {
  let all = '';
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const p = join(dir, name);
      if (statSync(p).isDirectory()) {
        if (name !== 'outbox') walk(p);
      } else all += readFileSync(p).toString('latin1');
    }
  };
  walk(dataDir);
  return all;
}

describe(
  'share links',
  { skip: (!haveVault || !haveServer || !haveWebDist) && 'the service, the app and the web build must be built' },
  () => {
    let service;
    let device;
    let browser;
    let page;
    let primary;
    const secrets = [];
    const api = (path, init) => fetch(`${service.origin}/api${path}`, init);
    const post = (path, body) => api(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
    const sqlite = (sql) => execFileSync('sqlite3', [join(service.data, 'zentrovale.db'), sql]);

    before(async () => {
      mkdirSync(outputDir, { recursive: true });
      service = await startReferenceService({ web: true });
      device = await startDevice(service);
      browser = await launchBrowser();
      await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(device.address).origin });
      page = await openPage(browser, device, wide);
      await signUpInUi(page, { name: 'Ana Sharer', email: 'ana@example.com', password: 'ana pebble harbor sunrise' });
      primary = (await mustCallCore(page, 'vaults', { since: 0 })).upserts.map((u) => u.value).find((v) => v.isPrimary);
    });
    after(async () => {
      // Neither the request log nor anything stored holds a link's secret, in either base64 form.
      const log = service.stderr();
      const stored = storedText(service.data);
      for (const s of secrets) {
        const standard = Buffer.from(s, 'base64url').toString('base64');
        for (const form of [s, standard, standard.replace(/=+$/, '')]) {
          assert.equal(log.includes(form), false, 'the service log holds a link secret');
          assert.equal(stored.includes(form), false, 'the service stored a link secret');
        }
      }
      await browser?.close();
      await device?.stop();
      await stopReferenceService(service);
    });

    test('zqr makes links the page code opens in Node, with and without a recipient; ended links are gone', { skip: !haveCli && 'zqr must be built' }, async () => {
      const cliData = mkdtempSync(join(tmpdir(), 'zqr-e2e-cli-'));
      try {
        const password = 'share pebble harbor sunrise';
        const cli = (args, more = []) => runCli(service, cliData, [...args, '--password-stdin'], [password, ...more]);
        const up = await runCli(service, cliData, ['signup', '--email', 'cli-sharer@example.com', '--name', 'Cli Sharer', '--password-stdin'], [password]);
        assert.equal(up.code, 0, up.err);
        const vaults = JSON.parse((await cli(['vault', 'list', '--json'])).out);
        const item = {
          type: 'login',
          title: 'Plumber portal',
          fields: { username: 'pat', password: 'pipe-wrench-42', otp: 'otpauth://totp/x?secret=JBSWY3DPEHPK3PXP' },
          custom: [
            { label: 'Door code', type: 'hidden', value: '4711' },
            { label: 'Backup code', type: 'otp', value: 'otpauth://totp/y?secret=JBSWY3DPEHPK3PXP' },
          ],
          notes: 'Back door',
        };
        const made = await cli(['item', 'create', '--vault', vaults[0].id], [JSON.stringify(item)]);
        assert.equal(made.code, 0, made.err);

        // Open link.
        const open = await cli(['share', 'Plumber portal', '--expires', '1d', '--views', '2']);
        assert.equal(open.code, 0, open.err);
        const link = parseLink(open.out.trim());
        secrets.push(link.secret);
        assert.equal(link.origin, service.origin);
        const record = await (await api(`/v1/s/${link.id}`)).json();
        assert.equal(record.locked, false);
        assert.equal(record.viewsLeft, 1);
        assert.equal(record.sharedBy, 'Cli Sharer');
        const shared = await openSharePayload(link.id, link.secret, null, record.payload);
        assert.equal(shared.title, 'Plumber portal');
        assert.equal(shared.fields.password, 'pipe-wrench-42');
        assert.equal(shared.fields.otp, undefined);
        assert.deepEqual(
          shared.custom.map((c) => c.label),
          ['Door code'],
        );
        assert.equal(shared.sharedBy, 'Cli Sharer');
        // Another secret, or an e-mail the link wasn't made with, opens nothing.
        await assert.rejects(openSharePayload(link.id, 'A'.repeat(43), null, record.payload));
        await assert.rejects(openSharePayload(link.id, link.secret, 'someone@example.com', record.payload));
        // The second view is the last.
        assert.equal((await api(`/v1/s/${link.id}`)).status, 200);
        const usedUp = await api(`/v1/s/${link.id}`);
        assert.equal(usedUp.status, 404);
        assert.equal((await usedUp.json()).detail, 'This link no longer works.');

        // Locked to a recipient: the code goes to that address only, and the key needs the address.
        const locked = await cli(['share', 'Plumber portal', '--email', ' Pat@Example.com ']);
        assert.equal(locked.code, 0, locked.err);
        const lockedLink = parseLink(locked.out.trim());
        secrets.push(lockedLink.secret);
        const bare = await (await api(`/v1/s/${lockedLink.id}`)).json();
        assert.equal(bare.locked, true);
        assert.equal(bare.payload, undefined);
        assert.equal((await post(`/v1/s/${lockedLink.id}/code`, { email: 'pat@example.com' })).status, 204);
        const code = await waitFor(() => shareCode(join(service.data, 'outbox'), 'pat@example.com'));
        const verified = await post(`/v1/s/${lockedLink.id}/verify`, { email: 'pat@example.com', code });
        assert.equal(verified.status, 200);
        const opened = await verified.json();
        await assert.rejects(openSharePayload(lockedLink.id, lockedLink.secret, null, opened.payload));
        const lockedItem = await openSharePayload(lockedLink.id, lockedLink.secret, 'PAT@example.com ', opened.payload);
        assert.equal(lockedItem.fields.username, 'pat');

        // Listed, then turned off; an expired link is gone as well.
        const listed = await cli(['share', 'list']);
        assert.equal(listed.code, 0, listed.err);
        assert.match(listed.out, new RegExp(`${lockedLink.id}  Plumber portal  Cli Sharer  expires .*  1 views  email locked`));
        assert.match(listed.out, new RegExp(`${link.id}  Plumber portal  Cli Sharer  no longer works  2 of 2 views`));
        const revoked = await cli(['share', 'revoke', lockedLink.id]);
        assert.equal(revoked.code, 0, revoked.err);
        assert.equal(revoked.out.trim(), 'Link turned off');
        assert.equal((await api(`/v1/s/${lockedLink.id}`)).status, 404);
        const third = parseLink((await cli(['share', 'Plumber portal'])).out.trim());
        secrets.push(third.secret);
        sqlite(`UPDATE share_links SET expires_at = 1 WHERE id = '${third.id}'`);
        assert.equal((await api(`/v1/s/${third.id}`)).status, 404);
        assert.equal((await cli(['share', 'Nothing like this'])).err.trim(), 'Item not found');
      } finally {
        rmSync(cliData, { recursive: true, force: true });
      }
    });

    test('a link made in the app opens in a fresh browser with no core, and says so once turned off', async () => {
      const visitor = await launchBrowser();
      try {
        const blank = await mustCallCore(page, 'blankItem', { type: 'login' });
        await mustCallCore(page, 'saveItem', {
          vaultId: primary.id,
          item: { ...blank, title: 'Office wifi', fields: { username: 'guest', password: 'corridor-lamp-7' } },
        });
        await page.getByRole('button', { name: 'All items' }).first().click();
        await page.getByTestId('list-row').filter({ hasText: 'Office wifi' }).first().click();
        await page.getByRole('heading', { name: 'Office wifi', exact: true }).waitFor();

        // The dialog: 7 days preselected, "Once", then the link to copy.
        await page.getByRole('button', { name: 'Share', exact: true }).click();
        const dialog = page.getByRole('dialog', { name: 'Share Office wifi' });
        await dialog.getByRole('heading', { name: 'Share “Office wifi”' }).waitFor();
        await expectValue(dialog.getByLabel('Link expires after'), '168');
        await dialog.getByLabel('Can be opened').selectOption('5');
        await dialog.getByRole('button', { name: 'Create link' }).click();
        const field = dialog.getByTestId('share-link');
        await field.waitFor();
        const link = await field.inputValue();
        const parts = parseLink(link);
        secrets.push(parts.secret);
        await expectText(dialog.locator('.notice'), /^Link created\. It works until .+, 5 times\. Send it the way you’d send the password itself\.$/);
        await dialog.getByRole('button', { name: 'Copy' }).click();
        await page.locator('#toast .toast', { hasText: 'Link copied' }).first().waitFor();
        assert.equal(await page.evaluate(() => navigator.clipboard.readText()), link);
        await page.screenshot({ path: join(outputDir, 'share-dialog.png') });
        await dialog.getByRole('button', { name: 'Done' }).click();

        // A fresh profile on the service's own origin: no core, no account.
        const shared = await visitor.context.newPage();
        const problems = [];
        shared.on('pageerror', (e) => problems.push(String(e)));
        const sent = [];
        shared.on('request', (r) => sent.push({ url: r.url(), referer: r.headers()['referer'] ?? '' }));
        await shared.goto(link);
        await shared.getByRole('heading', { name: 'Office wifi' }).waitFor({ timeout: 20000 });
        assert.equal(await shared.title(), 'Shared item · Zentrovale Vault');
        await expectText(shared.locator('.shared-card'), /Login · shared by Ana Sharer/);
        await expectText(shared.getByTestId('shared-username'), 'guest');
        await expectText(shared.getByTestId('shared-password'), '••••••••••');
        await shared.getByRole('button', { name: 'Reveal' }).click();
        await expectText(shared.getByTestId('shared-password'), 'corridor-lamp-7');
        await expectText(shared.getByTestId('shared-expiry'), /can be opened 4 more times\. Save what you need somewhere safe\.$/);
        await shared.screenshot({ path: join(outputDir, 'share-page-open.png') });
        assert.deepEqual(problems, []);
        for (const r of sent) {
          assert.ok(r.url.startsWith(service.origin), `the page asked elsewhere: ${r.url}`);
          assert.equal(r.url.includes(parts.secret) || r.referer.includes(parts.secret), false, 'the secret left the page');
        }

        // Turned off in Settings › Organize & share; the page then says so.
        await page.getByRole('button', { name: 'Settings', exact: true }).click();
        await page.getByTestId('settings-nav-organize').click();
        const row = page.getByTestId('share-link-row').filter({ hasText: 'Office wifi' });
        await row.waitFor();
        await expectText(row, /Office wifi · Ana Sharer · expires .+ · 1 of 5 views/);
        await row.getByRole('button', { name: 'Turn off' }).click();
        await page.locator('#toast .toast', { hasText: 'Link turned off' }).first().waitFor();
        await waitFor(async () => /no longer works/.test(await row.textContent()));
        await shared.reload();
        await shared.getByRole('heading', { name: 'This link no longer works' }).waitFor();

        // Without its fragment the page asks nothing and calls the link incomplete.
        await shared.goto(`${service.origin}/s/${parts.id}`);
        await shared.getByRole('heading', { name: 'This link is incomplete' }).waitFor();
      } finally {
        await visitor.close();
      }
    });

    test('a one-view link shows the notes as formatted text and the website as a link, and says it can’t be opened again', async () => {
      const visitor = await launchBrowser();
      try {
        const blank = await mustCallCore(page, 'blankItem', { type: 'login' });
        const saved = await mustCallCore(page, 'saveItem', {
          vaultId: primary.id,
          item: { ...blank, title: 'Router', fields: { username: 'admin', url: 'router.example' }, notes: '# Upstairs\nReset with **the pin**' },
        });
        const made = await mustCallCore(page, 'createShareLink', { itemId: saved.id, hours: 1, maxViews: 1 });
        secrets.push(made.secret);
        const shared = await visitor.context.newPage();
        await shared.goto(made.link);
        await shared.getByRole('heading', { name: 'Router' }).waitFor({ timeout: 20000 });
        const notes = shared.locator('.shared-notes');
        await notes.getByRole('heading', { name: 'Upstairs' }).waitFor();
        assert.equal(await notes.locator('strong').textContent(), 'the pin');
        assert.equal(await notes.getByText('#').count(), 0);
        assert.equal(await shared.getByTestId('shared-url').getByRole('link', { name: 'router.example' }).getAttribute('href'), 'https://router.example');
        assert.match(await shared.getByTestId('shared-expiry').textContent(), /^This link expires .+ and can’t be opened again\. Save what you need somewhere safe\.$/);
      } finally {
        await visitor.close();
      }
    });

    test('a link for one recipient opens in the browser after the e-mailed code', async () => {
      const visitor = await launchBrowser();
      try {
        const blank = await mustCallCore(page, 'blankItem', { type: 'login' });
        const saved = await mustCallCore(page, 'saveItem', { vaultId: primary.id, item: { ...blank, title: 'Alarm panel', fields: { password: '9981' } } });
        const made = await mustCallCore(page, 'createShareLink', { itemId: saved.id, hours: 1, email: 'cy@example.com' });
        secrets.push(made.secret);

        const shared = await visitor.context.newPage();
        await shared.goto(made.link);
        await shared.getByRole('heading', { name: 'Confirm your email' }).waitFor({ timeout: 20000 });
        await shared.getByLabel('Your email').fill('cy@example.com');
        await shared.getByRole('button', { name: 'Send code' }).click();
        await shared.getByRole('heading', { name: 'Check your email' }).waitFor();
        const code = await waitFor(() => shareCode(join(service.data, 'outbox'), 'cy@example.com'));
        await shared.getByLabel('Code').fill(code);
        await shared.getByRole('button', { name: 'Open item' }).click();
        await shared.getByRole('heading', { name: 'Alarm panel' }).waitFor();
        await shared.getByRole('button', { name: 'Reveal' }).click();
        await expectText(shared.getByTestId('shared-password'), '9981');
        await expectText(shared.getByTestId('shared-expiry'), /^This link expires .+\. Save what you need somewhere safe\.$/);
      } finally {
        await visitor.close();
      }
    });
  },
);
