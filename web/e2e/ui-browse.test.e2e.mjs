// The vault browser and the item view, end to end: items made through the core, then found,
// filtered, opened, revealed, copied, downloaded, moved, trashed and restored in Chromium against
// browser mode and the real reference service, in the wide layout and at 600 px.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  expectCount,
  expectEventually,
  expectText,
  haveServer,
  haveVault,
  launchBrowser,
  mustCallCore,
  openPage,
  outputDir,
  startDevice,
  startReferenceService,
  stopReferenceService,
  waitFor,
} from './harness.mjs';

const wide = { width: 1240, height: 820 };
const narrow = { width: 600, height: 860 };
const password = 'harbor lantern quietly sixteen';
const githubPassword = 'Tr0ub4dor&3-horse-Battery-77';
const otpSecret = 'JBSWY3DPEHPK3PXP';
const leaseText = 'Lease agreement, flat 4B.\n';

describe('vault browser and item view', { skip: (!haveVault || !haveServer) && 'zentrovale-vault and the reference service must be built' }, () => {
  let service;
  let device;
  let browser;
  let page;
  let problems = [];

  const shot = (name) => page.screenshot({ path: join(outputDir, `browse-${name}.png`) });
  const toast = (text) => page.locator('.toast', { hasText: text }).first().waitFor({ timeout: 20000 });
  const clipboard = () => page.evaluate(() => navigator.clipboard.readText());
  const row = (title) => page.getByTestId('list-row').filter({ hasText: title }).first();
  const detail = () => page.getByTestId('item-detail');

  // Items are made the way the editor will make them: blankItem, then saveItem.
  async function saveNew(vaultId, type, fields) {
    const blank = await mustCallCore(page, 'blankItem', { type });
    return mustCallCore(page, 'saveItem', { vaultId, item: { ...blank, ...fields } });
  }

  before(async () => {
    mkdirSync(outputDir, { recursive: true });
    service = await startReferenceService();
    device = await startDevice(service);
    browser = await launchBrowser();
    await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(device.address).origin });
    page = await openPage(browser, device, wide);
    problems = page.problems;
    await page.getByRole('heading', { name: 'Sign in' }).waitFor();

    // The account and its items, through the core.
    await mustCallCore(page, 'signUp', { name: 'Ann Example', email: 'ann@example.com', password });
    const vaults = await mustCallCore(page, 'vaults', { since: 0 });
    const primary = vaults.upserts.map((u) => u.value).find((v) => v.isPrimary);
    const github = await saveNew(primary.id, 'login', {
      title: 'GitHub',
      fields: { username: 'ann', password: 'first-password-1', url: 'https://github.com', otp: otpSecret },
      tags: ['dev'],
    });
    // A second save changes the password: one history entry and one earlier version.
    const changed = await mustCallCore(page, 'withPasswordHistory', {
      previous: github.item,
      item: { ...github.item, fields: { ...github.item.fields, password: githubPassword } },
    });
    await mustCallCore(page, 'saveItem', { vaultId: primary.id, item: changed, baseRevision: github.revision });
    await saveNew(primary.id, 'card', { title: 'Travel card', fields: { brand: 'Visa', number: '4111 1111 1111 1234', expiry: '01/2020' } });
    await saveNew(primary.id, 'login', { title: 'Jira', fields: { username: 'ann.work', password: 'jira-Secret-42' }, tags: ['dev'] });
    await saveNew(primary.id, 'note', { title: 'Lease', notes: '# Flat 4B\n- signed **2025**\n[agency](agency.example)' });

    // Locked in the core, unlocked through the screen.
    await mustCallCore(page, 'lock');
    await page.reload();
    await page.getByRole('heading', { name: 'Unlock your vault' }).waitFor();
    await page.getByLabel('Master password').fill(password);
    await page.getByRole('button', { name: 'Unlock' }).click();
    await page.getByTestId('wide-shell').waitFor({ timeout: 30000 });
  });

  after(async () => {
    await browser?.close();
    await device?.stop();
    await stopReferenceService(service);
  });

  test('wide: search, filters, reveal and copy, live code, history, QuickFind, trash and restore', async () => {
    await row('GitHub').waitFor();
    await expectCount(page.getByTestId('list-row'), 4);
    await shot('list-wide');

    // Search narrows the list as one types.
    await page.locator('#q').fill('git');
    await page.getByTestId('list-row').filter({ hasText: 'Jira' }).waitFor({ state: 'detached' });
    await expectCount(page.getByTestId('list-row'), 1);
    await page.locator('#q').fill('');

    // Category, vault and tag filters from the sidebar.
    await page.getByTestId('sec-categories').click();
    await page.locator('.side .nav', { hasText: 'Credit card' }).click();
    await row('Travel card').waitFor();
    await expectCount(page.getByTestId('list-row'), 1);
    await page.getByTestId('sec-tags').click();
    await page.locator('.side .nav', { hasText: 'dev' }).click();
    await row('GitHub').waitFor();
    await expectCount(page.getByTestId('list-row'), 2);
    await shot('sidebar-filters-wide');

    // The item: reveal, copy (clipboard read back), the live code ticking.
    await row('GitHub').click();
    await detail().getByRole('heading', { name: 'GitHub' }).waitFor();
    const pw = detail().locator('[data-field="password"]');
    await expectText(pw.getByTestId('field-value'), '••••••••••••');
    await pw.getByRole('button', { name: 'Reveal' }).click();
    await expectText(pw.getByTestId('field-value'), githubPassword);
    await pw.getByRole('button', { name: 'Copy' }).click();
    await toast('Password copied · clears in 90s');
    // A toast with the same words may still be up from an earlier copy: wait for the board itself.
    await expectEventually(clipboard, githubPassword, 'the clipboard');
    const code = detail().getByTestId('otp-code');
    await code.waitFor();
    const first = await code.locator('.otp-remain').textContent();
    await expectText(code.locator('.otp-code'), /^\d{3} \d{3}$/);
    await page.waitForFunction((before) => document.querySelector('[data-testid="otp-code"] .otp-remain')?.textContent !== before, first, { timeout: 15000 });
    await detail().getByText('Password history (1)').click();
    await detail().getByText('Item history').click();
    await detail().getByTestId('version').first().waitFor({ timeout: 15000 });
    await shot('item-wide');

    // QuickFind opens an item by typing.
    await page.keyboard.press('Control+k');
    await page.getByRole('combobox', { name: 'Search items and commands' }).fill('lease');
    await page.locator('#qf-list [role="option"]', { hasText: 'Lease' }).waitFor();
    await shot('quickfind-wide');
    await page.keyboard.press('Enter');
    await detail().getByRole('heading', { name: 'Lease' }).waitFor();
    await detail().getByRole('heading', { name: 'Flat 4B' }).waitFor();
    // Trash, find it in Recently deleted, restore it.
    await detail().getByRole('button', { name: 'More actions' }).click();
    await page.getByRole('menuitem', { name: 'Delete' }).click();
    await toast('Moved to Recently deleted');
    await page.locator('.side .nav', { hasText: 'Recently deleted' }).click();
    await row('Lease').click();
    await detail().getByText('In Recently deleted. Items here are removed for good after 30 days.').waitFor();
    await shot('trash-wide');
    await detail().getByRole('button', { name: 'Restore' }).click();
    await toast('Restored');
    await page.locator('.side .nav', { hasText: 'All items' }).click();
    await row('Lease').waitFor();
    assert.deepEqual(problems, []);
  });

  test('wide: archive and delete offer Undo, an archived item says so with Unarchive at hand, a former password copies', async () => {
    await page.locator('.side .nav', { hasText: 'All items' }).click();
    await row('GitHub').click();
    await detail().getByRole('heading', { name: 'GitHub' }).waitFor();
    const history = detail().getByTestId('password-history');
    await history.evaluate((d) => (d.open = true));
    await history.getByRole('button', { name: 'Reveal' }).waitFor();
    await history.getByRole('button', { name: 'Copy' }).click();
    await toast('Former password copied');
    await waitFor(async () => (await clipboard()) === 'first-password-1');

    const archive = async () => {
      await detail().getByRole('button', { name: 'More actions' }).click();
      await page.getByRole('menuitem', { name: 'Archive' }).click();
      await detail().getByTestId('archived-state').waitFor();
    };
    // The newest message of each kind: an earlier test's may still be showing.
    const archived = page.locator('.toast', { hasText: /^Archived/ }).last();
    const unarchive = detail().getByRole('button', { name: 'Unarchive', exact: true });
    await archive();
    await expectText(detail().getByTestId('archived-state').locator('.badge').first(), 'Archived');
    await unarchive.waitFor();
    await row('GitHub').waitFor({ state: 'detached' }); // out of All items
    await shot('archived-wide');
    await archived.getByRole('button', { name: 'Undo' }).click();
    await detail().getByTestId('archived-state').waitFor({ state: 'detached' });
    await row('GitHub').waitFor();
    await archived.waitFor({ state: 'detached' }); // pressing Undo takes the message away

    // Unarchive beside Edit, not only in the menu; it too can be undone.
    await archive();
    await unarchive.click();
    const back = page.locator('.toast', { hasText: 'Unarchived' }).last();
    await back.getByRole('button', { name: 'Undo' }).waitFor();
    await detail().getByTestId('archived-state').waitFor({ state: 'detached' });
    await back.getByRole('button', { name: 'Undo' }).click();
    await detail().getByTestId('archived-state').waitFor();
    await unarchive.click();
    await detail().getByTestId('archived-state').waitFor({ state: 'detached' });

    // Delete: the message's Undo puts the item back where it was.
    await detail().getByRole('button', { name: 'More actions' }).click();
    await page.getByRole('menuitem', { name: 'Delete' }).click();
    const moved = page.locator('.toast', { hasText: 'Moved to Recently deleted' }).last();
    await row('GitHub').waitFor({ state: 'detached' });
    await moved.getByRole('button', { name: 'Undo' }).click();
    await row('GitHub').waitFor();
    await row('GitHub').click();
    await expectCount(detail().getByText('In Recently deleted.', { exact: false }), 0);
    assert.deepEqual(problems, []);
  });

  test('wide: an attachment saved with an item downloads with its name and bytes', async () => {
    const [found] = (await mustCallCore(page, 'itemList', { search: 'lease', limit: 5 })).rows;
    const lease = await mustCallCore(page, 'item', { itemId: found.id });
    const file = await mustCallCore(page, 'uploadAttachment', {
      vaultId: lease.vaultId,
      itemId: lease.id,
      name: 'lease.txt',
      type: 'text/plain',
      base64: Buffer.from(leaseText).toString('base64'),
    });
    await mustCallCore(page, 'saveItem', { vaultId: lease.vaultId, item: { ...lease.item, files: [file] }, baseRevision: lease.revision });
    await page.locator('.side .nav', { hasText: 'All items' }).click();
    await row('Lease').click();
    const item = detail().getByTestId('attachment').filter({ hasText: 'lease.txt' });
    await item.waitFor();
    const [download] = await Promise.all([page.waitForEvent('download'), item.getByRole('button', { name: 'Download' }).click()]);
    assert.equal(download.suggestedFilename(), 'lease.txt');
    assert.equal(readFileSync(await download.path(), 'utf8'), leaseText);
    assert.deepEqual(problems, []);
  });

  test('wide: a second vault: the vault filter, and moving an item into it', async () => {
    await mustCallCore(page, 'createVault', { name: 'Work' });
    await page.getByTestId('sec-vaults').click();
    await page.getByTestId('vault-nav').filter({ hasText: 'Work' }).click();
    await page.getByText('Your vault is empty.').or(page.getByText('Nothing here.')).first().waitFor();
    await page.locator('.side .nav', { hasText: 'All items' }).click();
    await row('Jira').click();
    await detail().getByRole('button', { name: 'More actions' }).click();
    await page.getByRole('menuitem', { name: 'Move or copy…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Move or copy item' });
    await dialog.locator('select').selectOption({ label: 'Work' });
    await dialog.getByRole('button', { name: 'Move' }).click();
    await toast('Moved to Work');
    await detail().getByText('· in Work ·', { exact: false }).waitFor();
    await page.getByTestId('vault-nav').filter({ hasText: 'Work' }).click();
    await row('Jira').waitFor();
    await expectCount(page.getByTestId('list-row'), 1);
    await shot('vault-wide');
    assert.deepEqual(problems, []);
  });

  test('600 px: home, search, lists, item screen and swipe to copy', async () => {
    await page.setViewportSize(narrow);
    await page.getByTestId('narrow-shell').waitFor();
    await page.getByTestId('m-search').waitFor();
    await expectText(page.getByTestId('m-search'), /^Search 4 items$/);
    await shot('home-narrow');

    // Search, open a result: the search is remembered, the item is recently used.
    await page.getByTestId('m-search').click();
    const field = page.getByPlaceholder('Search all items');
    await field.fill('  GIT ');
    const result = page.locator('.m-screen:not([hidden])').getByTestId('item-row').filter({ hasText: 'GitHub' });
    await result.waitFor();
    await shot('search-narrow');
    await result.click();
    const screen = page.locator('.m-screen:not([hidden])');
    await screen.getByRole('heading', { name: 'GitHub' }).waitFor();
    const pw = screen.locator('[data-field="password"]');
    await pw.getByRole('button', { name: 'Reveal' }).click();
    await expectText(pw.getByTestId('field-value'), githubPassword);
    await screen.getByTestId('otp-code').waitFor();
    await shot('item-narrow');
    await page.getByRole('button', { name: /^Back to/ }).click();
    await field.fill('');
    await page.locator('.m-screen:not([hidden]) .chip', { hasText: /^git$/ }).waitFor();
    await page.getByRole('button', { name: /^Back to/ }).click();

    // A category list, then swipe a row open and copy its password.
    await page.getByTestId('m-category').filter({ hasText: 'Logins' }).click();
    const swipe = page.locator('.m-screen:not([hidden])').getByTestId('swipe-row').filter({ hasText: 'GitHub' });
    await swipe.waitFor();
    const box = await swipe.boundingBox();
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + box.width - 20, y);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width - 80, y, { steps: 4 });
    await page.mouse.move(box.x + box.width - 260, y, { steps: 6 });
    await page.mouse.up();
    await swipe.getByTestId('swipe-password').click();
    await toast('Password copied · clears in 90s');
    // A toast with the same words may still be up from an earlier copy: wait for the board itself.
    await expectEventually(clipboard, githubPassword, 'the clipboard');
    await shot('list-narrow');

    assert.deepEqual(problems, []);
  });

  test('600 px: recently used on the home screen, and a vault’s list', async () => {
    await page.getByTestId('m-tab-items').click();
    const recent = page.getByTestId('m-sec-recent');
    await recent.waitFor();
    const group = page.locator('.m-group', { has: recent });
    await group.getByTestId('swipe-row').filter({ hasText: 'GitHub' }).waitFor();
    await page.getByTestId('m-vault').filter({ has: page.locator('.row-title', { hasText: /^Private$/ }) }).click();
    await page.locator('.m-screen:not([hidden])').getByTestId('swipe-row').filter({ hasText: 'GitHub' }).waitFor();
    await shot('vault-narrow');
    assert.deepEqual(problems, []);
  });
});
