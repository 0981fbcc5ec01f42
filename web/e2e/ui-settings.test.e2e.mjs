// Settings and account recovery, end to end in Chromium against browser mode and the real
// reference service: every section at 1280×800 and 600×900 (screenshots in test-output/, and the
// accessibility check); a master-password change in Settings, then lock and unlock with the new
// one; the devices and activity lists; and a member's recovery through "Forgot it?" with a code an
// administrator made with zqr.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { accessibilityWalk } from './accessibility.mjs';
import {
  haveCli,
  newestCode,
  haveServer,
  haveVault,
  launchBrowser,
  openPage,
  outputDir,
  runCli,
  signUpInUi,
  startDevice,
  startReferenceService,
  stopReferenceService,
  waitFor,
} from './harness.mjs';

const ready = haveVault && haveServer && haveCli;

describe('settings and recovery', { skip: !ready && 'zentrovale-vault, zqr and the reference service must be built' }, () => {
  let service;
  let browser;
  let cliData;
  const devices = [];

  before(async () => {
    mkdirSync(outputDir, { recursive: true });
    service = await startReferenceService();
    browser = await launchBrowser();
    cliData = mkdtempSync(join(tmpdir(), 'zqr-e2e-cli-'));
  });

  after(async () => {
    await browser?.close();
    for (const d of devices) await d.stop();
    await stopReferenceService(service);
    if (cliData) rmSync(cliData, { recursive: true, force: true });
  });

  const device = async () => {
    const d = await startDevice(service);
    devices.push(d);
    return d;
  };
  const shot = (page, name) => page.screenshot({ path: join(outputDir, `settings-${name}.png`) });

  const unlockWith = async (page, password) => {
    await page.getByRole('heading', { name: 'Unlock your vault' }).waitFor();
    await page.getByLabel('Master password').fill(password);
    await page.getByRole('button', { name: 'Unlock' }).click();
    await page.getByTestId('wide-shell').waitFor({ timeout: 30000 });
  };

  test('every section at 1280 and 600 px: screenshots, and no serious accessibility finding', async () => {
    const page = await openPage(browser, await device());
    await signUpInUi(page, { name: 'Sam Sections', email: 'sam@example.com', password: 'velvet harbor lantern orbit' });
    const walk = accessibilityWalk(page);
    const sections = ['account', 'security', 'devices', 'apps', 'preferences', 'organize', 'data', 'activity'];
    for (const [width, height] of [[1280, 800], [600, 900]]) {
      await page.setViewportSize({ width, height });
      if (width < 641) {
        await page.getByTestId('narrow-shell').waitFor();
        await page.getByTestId('m-account').click();
        await page.getByRole('menuitem', { name: 'Settings' }).click();
      } else {
        await page.getByRole('button', { name: 'Settings', exact: true }).click();
      }
      for (const id of sections) {
        await page.getByTestId(`settings-nav-${id}`).click();
        const body = page.getByTestId(`settings-${id}`);
        await body.waitFor();
        // The lists read from the service are in before the picture.
        await body.getByText('Loading…').first().waitFor({ state: 'detached' });
        await page.screenshot({ path: join(outputDir, `settings-${width}-${id}.png`), fullPage: true });
        await walk.check(`Settings › ${id} at ${width} px`);
      }
    }
    walk.assertNone();
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('a new master password set in Settings unlocks after a lock; the old one no longer does', async () => {
    const page = await openPage(browser, await device());
    const old = 'harbor lantern quietly sixteen';
    const next = 'copper meadow whistle tangent orbit';
    await signUpInUi(page, { name: 'Cora Settings', email: 'cora@example.com', password: old });

    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await page.getByTestId('settings-nav-security').click();
    await page.getByTestId('settings-security').waitFor();
    await page.getByTestId('change-password').click();
    const dialog = page.getByRole('dialog', { name: 'Change master password' });
    await dialog.getByLabel('Current master password').fill(old);
    await dialog.getByLabel('New master password', { exact: true }).fill(next);
    await dialog.getByLabel('Confirm new master password').fill('copper meadow whistle tangent');
    await dialog.getByRole('button', { name: 'Change master password' }).click();
    await dialog.getByText('The new passwords don’t match.').waitFor();
    await dialog.getByLabel('Confirm new master password').fill(next);
    await shot(page, 'change-password');
    await dialog.getByRole('button', { name: 'Change master password' }).click();
    await page.locator('.toast', { hasText: 'Master password changed' }).first().waitFor({ timeout: 30000 });
    await dialog.waitFor({ state: 'detached' });

    await page.keyboard.press('Control+Shift+L');
    await page.getByRole('heading', { name: 'Unlock your vault' }).waitFor();
    await page.getByLabel('Master password').fill(old);
    await page.getByRole('button', { name: 'Unlock' }).click();
    await page.locator('.toast.bad').first().waitFor({ timeout: 30000 });
    await unlockWith(page, next);
    await page.close();
  });

  test('Devices and Activity list what the service holds; removing the other device signs it out', async () => {
    const page = await openPage(browser, await device());
    const email = 'dev@example.com';
    const password = 'ember quartz lantern willow';
    const accountKey = await signUpInUi(page, { name: 'Dee Devices', email, password });
    const signin = await runCli(service, cliData, ['signin', '--email', email, '--password-stdin'], [
      accountKey,
      password,
      () => waitFor(() => newestCode(join(service.data, 'outbox'), email), { timeoutMs: 30000 }),
    ]);
    assert.equal(signin.code, 0, signin.err);

    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await page.getByTestId('settings-nav-devices').click();
    const rows = page.getByTestId('device-row');
    await waitFor(async () => (await rows.count()) === 2, { timeoutMs: 15000 });
    const current = rows.filter({ hasText: 'this device' });
    assert.equal(await current.count(), 1);
    assert.equal(await current.getByRole('button', { name: 'Remove' }).count(), 0);
    await rows.filter({ hasNotText: 'this device' }).getByRole('button', { name: 'Remove' }).click();
    await page.locator('.toast', { hasText: 'Device removed and signed out' }).first().waitFor();
    await waitFor(async () => (await rows.count()) === 1);
    const after = await runCli(service, cliData, ['vault', 'list', '--password-stdin'], [password]);
    assert.notEqual(after.code, 0, 'the removed device is signed out');

    await page.getByTestId('settings-nav-activity').click();
    const activity = page.getByTestId('settings-activity');
    await activity.getByText('Account created').first().waitFor();
    await activity.getByText('Signed in').first().waitFor();
    await activity.getByText('Device removed').first().waitFor();
    assert.equal(await activity.getByText('Nothing yet.').count(), 0);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('a member recovers through “Forgot it?” with a code made by an administrator with zqr', async () => {
    const adminPassword = 'admin pebble harbor sunrise';
    const adminEmail = 'org-admin@example.com';
    const memberEmail = 'org-member@example.com';
    const cli = (args, lines) => runCli(service, cliData, args, lines);
    const signup = await cli(['signup', '--email', adminEmail, '--name', 'Org Admin', '--plan', 'families', '--team-name', 'Harbor', '--password-stdin'], [adminPassword]);
    assert.equal(signup.code, 0, signup.err);

    const page = await openPage(browser, await device());
    const oldKey = await signUpInUi(page, { name: 'Mia Member', email: memberEmail, password: 'first password long enough' });
    // Joins the administrator's family (the service's invitations are not in this version yet).
    execFileSync('sqlite3', [
      join(service.data, 'zentrovale.db'),
      `UPDATE team_members SET role = 'member', team_id = (SELECT m.team_id FROM team_members m JOIN accounts a ON a.id = m.account_id WHERE a.email = '${adminEmail}') WHERE account_id = (SELECT id FROM accounts WHERE email = '${memberEmail}')`,
    ]);

    // The first run makes the family's recovery key; the member's app then deposits its copy
    // on its next vault list, and a later run makes the code.
    let code = null;
    let last = null;
    await waitFor(
      async () => {
        last = await cli(['org', 'recover', memberEmail, '--password-stdin'], [adminPassword]);
        if (last.code === 0) code = last.out.trim();
        return code;
      },
      { timeoutMs: 60000, stepMs: 1000 },
    ).catch(() => assert.fail(`zqr org recover kept failing: ${last?.err}`));
    assert.match(code, /^[0-9A-Z]{4}(-[0-9A-Z]{4}){5}$/);

    await page.keyboard.press('Control+Shift+L');
    await page.getByRole('heading', { name: 'Unlock your vault' }).waitFor();
    await page.getByRole('button', { name: 'Forgot it?' }).click();
    await page.getByRole('heading', { name: 'Recover your account' }).waitFor();
    await page.getByLabel('Email').fill(memberEmail);
    await page.getByLabel('Recovery code').fill(code.toLowerCase());
    await page.getByLabel('New master password', { exact: true }).fill('second password even longer');
    await page.getByLabel('Confirm new master password').fill('second password even longer');
    await shot(page, 'recover');
    await page.getByRole('button', { name: 'Recover account' }).click();
    await page.getByRole('dialog', { name: 'Save your Recovery Kit' }).waitFor({ timeout: 30000 });
    const newKey = (await page.getByTestId('account-key').textContent()).trim();
    assert.match(newKey, /^ZQ1-/);
    assert.notEqual(newKey, oldKey);
    await shot(page, 'recovered-kit');
    await page.keyboard.press('Escape');
    await page.getByTestId('wide-shell').waitFor();

    // The code was for one use; the new password unlocks on this device.
    await page.keyboard.press('Control+Shift+L');
    await unlockWith(page, 'second password even longer');
    await page.close();
  });
});
