// Families and teams, end to end in Chromium: a founder invites a second person through the
// administration console, the invitation is accepted through the sign-up screen of another
// device, the founder confirms them after comparing key fingerprints, makes a shared vault and
// gives them access, and the item appears in the member's browser-mode UI; a policy change reaches
// the member; fifty items are moved in one bulk operation while the service is slow and some answers
// are lost; someone with an account of their own joins through the invitation link. Real service,
// real core, two devices (and a third for the joiner).
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  expectCount,
  expectDisabled,
  expectValue,
  haveServer,
  haveVault,
  launchBrowser,
  mustCallCore,
  newestCode,
  openPage,
  outputDir,
  startDevice,
  startFlakyProxy,
  startReferenceService,
  stopReferenceService,
  unlockInUi,
  waitFor,
} from './harness.mjs';

const wide = { width: 1240, height: 820 };
const ownerPassword = 'harbor lantern quietly sixteen';
const memberPassword = 'copper meadow sailing forty';
const joinerPassword = 'walnut harbour drifting nine';

describe('families and teams', { skip: (!haveVault || !haveServer) && 'zentrovale-vault and the reference service must be built' }, () => {
  let service;
  let ownerDevice;
  let memberDevice;
  let browser;
  let owner;
  let member;
  let primaryId;
  let sharedId;
  let proxy;

  const shot = (page, name) => page.screenshot({ path: join(outputDir, `teams-${name}.png`) });
  const toast = (page, text) => page.locator('.toast', { hasText: text }).first().waitFor({ timeout: 30000 });
  const openAdmin = async (page) => {
    await page.getByTestId('admin-nav').click();
    await page.getByTestId('admin-page').waitFor();
  };

  before(async () => {
    mkdirSync(outputDir, { recursive: true });
    service = await startReferenceService();
    // The founder's device reaches the service through a proxy that the bulk test makes slow and lossy.
    proxy = await startFlakyProxy(service);
    ownerDevice = await startDevice(proxy);
    memberDevice = await startDevice(service);
    browser = await launchBrowser();

    // The founder's team account is made through the core, then unlocked through the screen.
    owner = await openPage(browser, ownerDevice, wide);
    await owner.getByRole('heading', { name: 'Sign in' }).waitFor();
    await mustCallCore(owner, 'signUp', { name: 'Ann Owner', email: 'ann@example.com', password: ownerPassword, plan: 'starter', teamName: 'Harbor IT' });
    // Only a confirmed address invites: the founder enters the code mailed at sign-up.
    const confirmation = { about: /Confirm your email/, code: /address:\n\n(\d{6})/ };
    const code = await waitFor(() => newestCode(join(service.data, 'outbox'), 'ann@example.com', confirmation), { timeoutMs: 30000 });
    await mustCallCore(owner, 'verifyEmail', { code });
    const vaults = await mustCallCore(owner, 'vaults', { since: 0 });
    primaryId = vaults.upserts.map((u) => u.value).find((v) => v.isPrimary).id;
    await mustCallCore(owner, 'lock');
    await owner.reload();
    await unlockInUi(owner, ownerPassword);
  });

  after(async () => {
    await browser?.close();
    await memberDevice?.stop();
    await ownerDevice?.stop();
    await proxy?.stop();
    await stopReferenceService(service);
  });

  test('an invitation is sent from the console and accepted through the sign-up screen', async () => {
    await openAdmin(owner);
    await owner.getByRole('button', { name: 'Invite people' }).click();
    const dialog = owner.getByRole('dialog', { name: 'Invite' });
    await dialog.getByLabel('Email').fill('bo@example.com');
    await dialog.getByRole('button', { name: 'Send invitation' }).click();
    await dialog.getByTestId('invite-result').waitFor({ timeout: 20000 });
    const link = await dialog.getByLabel('Invitation link').inputValue();
    const hash = new URL(link).hash.replace(/^#/, '');
    assert.match(hash, /invite=[A-Za-z0-9_-]{16,64}/);
    await dialog.getByRole('button', { name: 'Done' }).click();

    member = await browser.context.newPage();
    await member.setViewportSize(wide);
    await member.emulateMedia({ reducedMotion: 'reduce' });
    await member.goto(`${memberDevice.address}&${hash}`);
    await member.getByRole('heading', { name: 'Join with your invitation' }).waitFor({ timeout: 20000 });
    const banner = await member.getByTestId('invite-banner').textContent();
    assert.equal(banner, 'Ann Owner invited you to join Harbor IT (Teams) as a member. After you create your account, they’ll confirm you.');
    await expectValue(member.getByLabel('Email', { exact: true }), 'bo@example.com');
    await member.getByLabel('Your name').fill('Bo Member');
    await member.getByLabel('Master password', { exact: true }).fill(memberPassword);
    await member.getByLabel('Confirm master password').fill(memberPassword);
    await member.getByRole('button', { name: 'Create account and join' }).click();
    await member.getByRole('dialog', { name: 'Save your Recovery Kit' }).waitFor({ timeout: 60000 });
    await member.keyboard.press('Escape');
    const pendingBanner = member.getByTestId('pending-banner');
    const pending = await pendingBanner.textContent();
    assert.ok(
      pending.startsWith('You’ve joined Harbor IT. An administrator needs to confirm you before shared vaults appear here. Your private vault is ready to use now.'),
      pending,
    );
    // The organisation's fingerprint the member pinned on joining is the one the owner's console shows.
    const pinned = pendingBanner.getByTestId('org-fingerprint');
    await pinned.waitFor({ timeout: 20000 });
    assert.ok(
      (await pendingBanner.textContent()).includes(
        'Ask Ann Owner to read the fingerprint in their admin console. If it’s the same, your vaults are safe from anyone who runs the service.',
      ),
    );
    await owner.getByRole('tab', { name: 'Overview' }).click();
    const ownersPrint = owner.getByTestId('org-fingerprint');
    await ownersPrint.waitFor({ timeout: 20000 });
    assert.match((await ownersPrint.textContent()).trim(), /^[0-9A-F]{4}( [0-9A-F]{4}){4}$/);
    assert.equal((await pinned.textContent()).trim(), (await ownersPrint.textContent()).trim());
    await shot(member, 'pending');
  });

  test('the founder confirms the member after comparing fingerprints', async () => {
    await member.getByRole('button', { name: 'Settings' }).first().click();
    await member.getByTestId('settings-nav-security').click();
    const theirs = (await member.getByTestId('my-fingerprint').textContent()).trim();

    await owner.getByRole('tab', { name: 'Overview' }).click();
    await owner.getByTestId('confirm-member').first().waitFor({ timeout: 20000 });
    await owner.getByTestId('confirm-member').first().click();
    const dialog = owner.getByRole('dialog', { name: 'Confirm Bo Member?' });
    await waitFor(async () => /\S{4} \S{4}/.test((await dialog.getByTestId('fingerprint').textContent()) ?? ''), { timeoutMs: 20000 });
    assert.equal((await dialog.getByTestId('fingerprint').textContent()).trim(), theirs);
    await shot(owner, 'confirm');
    await dialog.getByRole('button', { name: 'Confirm' }).click();
    await toast(owner, 'Confirmed Bo Member');
    await owner.getByRole('tab', { name: 'People' }).click();
    await owner.getByTestId('member-row').filter({ hasText: 'Bo Member' }).getByText('Active').waitFor({ timeout: 20000 });
    await member.getByTestId('pending-banner').waitFor({ state: 'detached', timeout: 30000 });
  });

  test('a shared vault granted to the member shows its item in the member’s browser', async () => {
    await owner.getByRole('tab', { name: 'Shared vaults' }).click();
    await owner.getByTestId('new-shared-vault').click();
    const create = owner.getByRole('dialog', { name: 'New vault' });
    await create.getByLabel('Name').fill('Projects');
    await create.getByLabel('Everyone in the team (except guests) gets').selectOption('0');
    await create.getByRole('button', { name: 'Create vault' }).click();
    const access = owner.getByRole('dialog', { name: 'Manage access: Projects' });
    await access.getByTestId('access-rows').waitFor({ timeout: 20000 });
    await access.getByLabel('Access for Bo Member').selectOption('edit');
    await access.getByRole('button', { name: 'Save access' }).click();
    await toast(owner, 'Access updated');
    await shot(owner, 'shared-vaults');

    const vaults = await mustCallCore(owner, 'vaults', { since: 0 });
    sharedId = vaults.upserts.map((u) => u.value).find((v) => v.name === 'Projects').id;
    const blank = await mustCallCore(owner, 'blankItem', { type: 'login' });
    await mustCallCore(owner, 'saveItem', { vaultId: sharedId, item: { ...blank, title: 'Deploy key', fields: { username: 'deploy', password: 'rotate-me-2026' } } });

    await member.getByRole('button', { name: 'All items' }).click();
    await member.getByTestId('list-row').filter({ hasText: 'Deploy key' }).waitFor({ timeout: 45000 });
    await shot(member, 'shared-item');
  });

  test('a policy change takes effect for the member', async () => {
    await owner.getByRole('tab', { name: 'Policies' }).click();
    await owner.getByLabel('Default generated password length').fill('37');
    await owner.getByRole('button', { name: 'Save policies' }).click();
    await toast(owner, 'Policies saved');

    // The member's next unlock reads the organisation afresh.
    await member.getByTestId('lock').click();
    await unlockInUi(member, memberPassword);
    await member.getByRole('button', { name: 'Password generator' }).click();
    await member.getByText('Length: 37').waitFor({ timeout: 20000 });
  });

  test('a group, a suspension and the activity log in the console', async () => {
    await owner.getByRole('button', { name: 'Admin console' }).click();
    await owner.getByRole('tab', { name: 'Groups' }).click();
    await owner.getByRole('button', { name: 'New group' }).click();
    const group = owner.getByRole('dialog', { name: 'New group' });
    await group.getByLabel('Name').fill('Ops');
    await group.getByRole('checkbox', { name: /Bo Member/ }).check();
    await group.getByRole('button', { name: 'Save group' }).click();
    await toast(owner, 'Group saved');
    const card = owner.getByTestId('group-card').filter({ hasText: 'Ops' });
    await card.getByText('1 member', { exact: true }).waitFor({ timeout: 20000 });
    await card.getByText('Bo Member').waitFor();

    await owner.getByRole('tab', { name: 'People' }).click();
    const bo = owner.getByTestId('member-row').filter({ hasText: 'Bo Member' });
    await bo.getByText('Ops').waitFor();
    await bo.getByRole('button', { name: 'Suspend' }).click();
    await owner.getByRole('dialog', { name: 'Suspend Bo Member?' }).getByRole('button', { name: 'Suspend' }).click();
    await bo.getByText('Suspended').waitFor({ timeout: 30000 });
    await bo.getByRole('button', { name: 'Reactivate' }).click();
    await toast(owner, 'Bo Member reactivated');
    await bo.getByText('Active').waitFor({ timeout: 30000 });

    await owner.getByRole('tab', { name: 'Activity' }).click();
    await owner.getByTestId('activity-row').first().waitFor({ timeout: 20000 });
    await owner.getByLabel('Filter activity').fill('bo@example.com');
    const invited = owner.getByTestId('activity-row').filter({ hasText: 'Invited' }).first();
    await invited.getByText('bo@example.com (member)').waitFor();
    await shot(owner, 'activity');
  });

  test('fifty items move to a new vault in one bulk operation over a slow service that loses answers', async () => {
    for (let i = 0; i < 50; i++) {
      const blank = await mustCallCore(owner, 'blankItem', { type: 'login' });
      await mustCallCore(owner, 'saveItem', { vaultId: primaryId, item: { ...blank, title: `Bulk ${String(i).padStart(2, '0')}` } });
    }
    // The target is made with the sidebar's New vault dialog, which then shows it.
    await owner.getByTestId('new-vault').click();
    const create = owner.getByRole('dialog', { name: 'New vault' });
    await create.getByLabel('Name').fill('Archive 2026');
    await create.getByRole('button', { name: 'Create vault' }).click();
    await owner.getByRole('heading', { name: 'Archive 2026' }).waitFor({ timeout: 20000 });
    const vaults = await mustCallCore(owner, 'vaults', { since: 0 });
    const targetId = vaults.upserts.map((u) => u.value).find((v) => v.name === 'Archive 2026').id;

    await owner.getByRole('button', { name: 'All items' }).click();
    await owner.getByPlaceholder(/^Search/).fill('Bulk');
    await owner.getByRole('button', { name: 'Select' }).click();
    await owner.getByTestId('select-bar').getByRole('button', { name: 'all' }).click();
    await owner.getByTestId('select-bar').getByText('50 selected').waitFor();
    await owner.getByTestId('bulk-move').click();
    const dialog = owner.getByRole('dialog', { name: 'Move items' });
    await dialog.getByLabel('To vault').selectOption(targetId);
    await dialog.getByText('Applies to 50 selected items. Items you don’t have permission to change are skipped.').waitFor();
    // Every answer waits; every 40th write goes through but its answer is lost, so the dialog
    // retries it with the same idempotency key and the service answers the first result.
    proxy.set({ delayMs: 30, loseEvery: 40 });
    try {
      await dialog.getByTestId('bulk-apply').click();
      await owner.getByTestId('bulk-progress').waitFor();
      await shot(owner, 'bulk-progress');
      // At least one write is retried after its answer was lost: the countdown shows.
      await owner.getByTestId('bulk-progress').getByText(/^The server is slow to answer\. Trying again in \d seconds…$/).waitFor({ timeout: 30000 });
      await owner.locator('.toast', { hasText: '50 items moved' }).first().waitFor({ timeout: 90000 });
    } finally {
      proxy.set({});
    }
    await owner.getByTestId('bulk-progress').waitFor({ state: 'detached' });
    await expectCount(owner.getByTestId('select-bar').getByText('0 selected'), 1);
    const moved = await mustCallCore(owner, 'itemList', { filter: { k: 'vault', v: targetId }, search: 'Bulk', limit: 0 });
    assert.equal(moved.total, 50);
    const left = await mustCallCore(owner, 'itemList', { filter: { k: 'vault', v: primaryId }, search: 'Bulk', limit: 0 });
    assert.equal(left.total, 0);
  });

  test('a private vault is renamed and then deleted from its settings', async () => {
    await owner.getByTestId('sec-vaults').click();
    await owner.getByRole('button', { name: /^Archive 2026/ }).first().click();
    await owner.getByTestId('vault-settings').click();
    let dialog = owner.getByRole('dialog', { name: 'Vault settings' });
    await dialog.getByLabel('Name', { exact: true }).fill('Old projects');
    await dialog.getByLabel('Description').fill('Done and dusted');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await toast(owner, 'Vault updated');
    await owner.getByRole('heading', { name: 'Old projects' }).waitFor();

    await owner.getByTestId('vault-settings').click();
    dialog = owner.getByRole('dialog', { name: 'Vault settings' });
    await dialog.getByText('Deletes the vault and its 50 items for everyone. This can’t be undone. Type the vault’s name to confirm.').waitFor({ timeout: 20000 });
    const remove = dialog.getByRole('button', { name: 'Delete vault' });
    await dialog.getByLabel('Vault name to confirm').fill('old projects');
    await expectDisabled(remove, true);
    await dialog.getByLabel('Vault name to confirm').fill('Old projects');
    await remove.click();
    await toast(owner, 'Vault deleted');
    const vaults = await mustCallCore(owner, 'vaults', { since: 0 });
    assert.equal(vaults.upserts.some((u) => u.value.name === 'Old projects'), false);
  });

  test('someone with an account of their own unlocks it from the invitation link and joins, seeing the team’s fingerprint', async () => {
    const device = await startDevice(service);
    try {
      const first = await openPage(browser, device, wide);
      await first.getByRole('heading', { name: 'Sign in' }).waitFor();
      await mustCallCore(first, 'signUp', { name: 'Cy Solo', email: 'cy@example.com', password: joinerPassword, plan: 'individual' });
      await mustCallCore(first, 'lock');
      await first.close();

      await openAdmin(owner);
      await owner.getByRole('button', { name: 'Invite people' }).click();
      const dialog = owner.getByRole('dialog', { name: 'Invite' });
      await dialog.getByLabel('Email').fill('cy@example.com');
      await dialog.getByRole('button', { name: 'Send invitation' }).click();
      await dialog.getByTestId('invite-result').waitFor({ timeout: 20000 });
      const hash = new URL(await dialog.getByLabel('Invitation link').inputValue()).hash.replace(/^#/, '');
      await dialog.getByRole('button', { name: 'Done' }).click();

      // The invited address is remembered on this device: the link unlocks it, then asks to join.
      const cy = await browser.context.newPage();
      await cy.setViewportSize(wide);
      await cy.emulateMedia({ reducedMotion: 'reduce' });
      await cy.goto(`${device.address}&${hash}`);
      await cy.getByRole('heading', { name: 'Unlock your vault' }).waitFor({ timeout: 20000 });
      await cy.getByLabel('Master password').fill(joinerPassword);
      await cy.getByRole('button', { name: 'Unlock' }).click();
      await cy.getByRole('heading', { name: 'Join Harbor IT' }).waitFor({ timeout: 30000 });
      assert.equal(
        await cy.getByTestId('invite-banner').textContent(),
        'Ann Owner invited you to join Harbor IT (Teams) as a member. Once you join, they’ll confirm you.',
      );
      await cy.getByText('Your own vaults stay yours and come with you.').waitFor();
      await cy.getByTestId('join-org').click();
      const done = cy.getByTestId('join-done');
      await done.waitFor({ timeout: 30000 });
      const pinned = (await done.getByTestId('org-fingerprint').textContent()).trim();
      await owner.getByRole('tab', { name: 'Overview' }).click();
      const ownersPrint = owner.getByTestId('org-fingerprint');
      await ownersPrint.waitFor({ timeout: 20000 });
      assert.equal(pinned, (await ownersPrint.textContent()).trim());
      await shot(cy, 'joined');
      await done.getByRole('button', { name: 'Continue' }).click();
      await cy.getByTestId('pending-banner').waitFor({ timeout: 30000 });
      // The owner's console lists them as waiting for confirmation.
      await owner.getByRole('tab', { name: 'People' }).click();
      const row = owner.getByTestId('member-row').filter({ hasText: 'cy@example.com' });
      await row.getByText('Awaiting confirmation').waitFor({ timeout: 20000 });
      await cy.close();
    } finally {
      await device.stop();
    }
  });
});
