// The sign-in screens and the shell, end to end: Chromium drives browser mode
// (zentrovale-vault --serve) against the real reference service. Each device is its own
// zentrovale-vault with its own data folder.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  expectCount,
  expectText,
  expectValue,
  haveServer,
  haveVault,
  launchBrowser,
  newestCode,
  openPage as openDevicePage,
  outputDir,
  startDevice as startServeDevice,
  startReferenceService,
  stopReferenceService,
  waitFor,
} from './harness.mjs';

const alphabet = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';
const wide = { width: 1240, height: 820 };
const narrow = { width: 600, height: 860 };

// Whether a formatted account key carries a matching check byte (16 secret bytes and one check
// byte, base32 in the key's own alphabet).
export function accountKeyParses(formatted) {
  const m = /^ZQ1-([0-9A-Z]{7})-([0-9A-Z]{7})-([0-9A-Z]{7})-([0-9A-Z]{7})$/.exec(formatted);
  if (!m) return false;
  const chars = m.slice(1).join('');
  const bytes = [];
  let acc = 0;
  let bits = 0;
  for (const c of chars) {
    const v = alphabet.indexOf(c);
    if (v < 0) return false;
    acc = ((acc << 5) | v) & 0x1fff;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      if (bytes.length < 17) bytes.push((acc >> bits) & 0xff);
    }
  }
  const secret = Buffer.from(bytes.slice(0, 16));
  return bytes.length === 17 && createHash('sha256').update(secret).digest()[0] === bytes[16];
}

// One character changed so that the key's check byte no longer matches: a typo the client must
// catch before it asks the service.
function mistype(formatted) {
  for (let i = formatted.length - 1; i > 4; i--) {
    if (formatted[i] === '-') continue;
    for (const c of '23456789') {
      if (c === formatted[i]) continue;
      const changed = formatted.slice(0, i) + c + formatted.slice(i + 1);
      if (!accountKeyParses(changed)) return changed;
    }
  }
  throw new Error('no detectable typo found');
}

describe('sign-in screens and shell', { skip: (!haveVault || !haveServer) && 'zentrovale-vault and the reference service must be built' }, () => {
  let service;
  const devices = [];
  let browser;
  const email = 'ann@example.com';
  const password = 'harbor lantern quietly sixteen';
  let accountKey;

  async function startDevice() {
    const device = await startServeDevice(service);
    devices.push(device);
    return device;
  }

  const openPage = (device, viewport = wide) => openDevicePage(browser, device, viewport);

  const shot = (page, name) => page.screenshot({ path: join(outputDir, `ui-${name}.png`) });
  const badToast = (page, text) => page.locator('.toast.bad', { hasText: text }).first().waitFor({ timeout: 20000 });

  before(async () => {
    mkdirSync(outputDir, { recursive: true });
    service = await startReferenceService();
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    for (const d of devices) await d.stop();
    await stopReferenceService(service);
  });

  test('the launch scene covers the sign-in screen until it knows its form, then goes', async () => {
    const device = await startDevice();
    const page = await browser.context.newPage();
    await page.setViewportSize(wide);
    // The remembered accounts are held back: the scene plays on while the screen has no form.
    let release;
    const held = new Promise((r) => (release = r));
    await page.route('**/_zqr/core', async (route) => {
      if (route.request().postDataJSON()?.command === 'accounts') await held;
      await route.continue();
    });
    await page.goto(device.address);
    await page.getByTestId('launch-splash').waitFor({ state: 'attached' });
    await page.waitForTimeout(1900); // the padlock has shut: the picture of the scene
    await shot(page, 'launch-scene');
    release();
    await page.getByTestId('launch-splash').waitFor({ state: 'detached', timeout: 20000 });
    await page.getByRole('heading', { name: 'Sign in' }).waitFor();
    await page.close();
  });

  test('sign up shows the Recovery Kit with a parseable account key, and it does not come back', async () => {
    const device = await startDevice();
    const page = await openPage(device);
    await page.getByRole('heading', { name: 'Sign in' }).waitFor();
    await shot(page, 'signin-wide');
    await page.getByRole('button', { name: 'Create account' }).click();
    await page.getByRole('heading', { name: 'Create your account' }).waitFor();
    await page.getByLabel('Your name').fill('Ann Example');
    await page.getByLabel('Email', { exact: true }).fill(email);
    await page.getByLabel('Master password', { exact: true }).fill(password);
    await page.getByTestId('su-strength').waitFor();
    await page.getByLabel('Confirm master password').fill(`${password}x`);
    await page.getByRole('button', { name: 'Create account' }).click();
    const problem = page.getByTestId('signup-error');
    assert.equal(await problem.textContent(), 'The master passwords don’t match.');
    assert.equal(await page.locator('.toast.bad').count(), 0);
    await page.getByLabel('Confirm master password').fill(password);
    await problem.waitFor({ state: 'detached' });
    await shot(page, 'signup-wide');
    await page.getByRole('button', { name: 'Create account' }).click();

    const dialog = page.getByRole('dialog', { name: 'Save your Recovery Kit' });
    await dialog.waitFor({ timeout: 30000 });
    accountKey = (await page.getByTestId('account-key').textContent()).trim();
    assert.ok(accountKeyParses(accountKey), accountKey);
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'I’ve saved it');
    await shot(page, 'recovery-kit-wide');

    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Download as text' }).click()]);
    assert.equal(download.suggestedFilename(), 'Zentrovale-Vault-Recovery-Kit.txt');
    const text = readFileSync(await download.path(), 'utf8');
    assert.equal(text.split('\n').length, 11);
    assert.ok(text.includes(`Account key: ${accountKey}\n`));

    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await page.getByTestId('wide-shell').waitFor();
    await page.getByTestId('email-banner').waitFor();
    await shot(page, 'shell-wide');

    // Lock by the shortcut, then the unlock form has the account selected; the kit stays gone.
    await page.keyboard.press('Control+Shift+L');
    await page.getByRole('heading', { name: 'Unlock your vault' }).waitFor();
    await expectCount(page.getByRole('radio', { checked: true }), 1);
    await expectText(page.getByRole('radio', { checked: true }), /Ann Example/);
    await page.getByLabel('Master password').fill('not the password at all');
    await page.getByRole('button', { name: 'Unlock' }).click();
    await badToast(page, 'That master password isn’t right. Check it and try again.');
    await expectValue(page.getByLabel('Master password'), 'not the password at all');
    await shot(page, 'unlock-wrong-password-wide');
    await page.getByLabel('Master password').fill(password);
    await page.getByRole('button', { name: 'Unlock' }).click();
    await page.getByTestId('wide-shell').waitFor({ timeout: 30000 });
    await expectCount(page.getByRole('dialog', { name: 'Save your Recovery Kit' }), 0);

    // Across 640 px the layout changes and the vault stays unlocked.
    await page.setViewportSize(narrow);
    await page.getByTestId('narrow-shell').waitFor();
    await page.getByTestId('m-tab-items').waitFor();
    await shot(page, 'shell-narrow');
    await page.getByTestId('m-tab-generator').click();
    await page.getByTestId('generated-password').waitFor();
    await page.setViewportSize(wide);
    await page.getByTestId('wide-shell').waitFor();
    await expectCount(page.getByRole('heading', { name: 'Unlock your vault' }), 0);

    // Lock from the narrow account sheet.
    await page.setViewportSize(narrow);
    await page.getByTestId('m-account').click();
    await page.getByTestId('m-lock').click();
    await page.getByRole('heading', { name: 'Unlock your vault' }).waitFor();
    await shot(page, 'unlock-narrow');
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('a fresh device signs in with the account key and the e-mailed code', async () => {
    assert.ok(accountKey, 'needs the account made by the sign-up test');
    const device = await startDevice();
    const page = await openPage(device);
    await page.getByRole('heading', { name: 'Sign in' }).waitFor();
    await page.getByLabel('Email').fill(email);
    await page.getByLabel('Master password').fill(password);

    await page.getByLabel('Account key').fill(mistype(accountKey));
    await page.getByRole('button', { name: 'Sign in' }).click();
    await badToast(page, 'That account key has a typo. Check it against your Recovery Kit.');
    await shot(page, 'signin-typo-wide');

    await page.getByLabel('Account key').fill(accountKey.toLowerCase());
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.getByRole('heading', { name: 'Check your email' }).waitFor({ timeout: 30000 });
    await expectText(page.locator('.box'), /We sent a 6-digit code to a\S*@example\.com\./);
    const outbox = join(service.data, 'outbox');
    const code = await waitFor(() => newestCode(outbox, email));
    const wrong = code === '000000' ? '111111' : '000000';
    await page.getByLabel('Code').fill(wrong);
    await page.getByRole('button', { name: 'Continue' }).click();
    await badToast(page, 'That code isn’t right. Check the email and try again.');
    await expectCount(page.getByRole('heading', { name: 'Check your email' }), 1);
    await page.setViewportSize(narrow);
    await shot(page, 'code-narrow');
    await page.setViewportSize(wide);

    await page.getByLabel('Code').fill(code);
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByTestId('wide-shell').waitFor({ timeout: 30000 });

    // This device now remembers the account: the next lock offers to unlock it.
    await page.getByTestId('lock').click();
    await page.getByRole('heading', { name: 'Unlock your vault' }).waitFor();
    assert.deepEqual(page.problems, []);
    await page.close();
  });
});
