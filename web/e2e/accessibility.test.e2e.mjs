// The accessibility check over the app's screens, in Chromium against browser mode and the real
// reference service: axe-core on the sign-in, sign-up and unlock screens, the items page with an
// item open, the new-item chooser and the editor, the generator, the security report and every
// tab of the administration console, in the wide layout and at 600 px; no finding of serious or
// critical impact may remain (Settings is walked the same way in the settings test). And the
// keyboard alone: the item list's arrow keys, attaching a file and choosing an import file. The
// wide walk also leaves the landing page's tour pictures in test-output/tour-*.jpg (copied into
// site/home/tour/ when the screens change).
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { accessibilityWalk } from './accessibility.mjs';
import {
  haveServer,
  haveVault,
  launchBrowser,
  mustCallCore,
  openPage,
  outputDir,
  startDevice,
  startReferenceService,
  stopReferenceService,
  unlockInUi,
  waitFor,
} from './harness.mjs';

const wide = { width: 1240, height: 820 };
const narrow = { width: 600, height: 860 };
const password = 'harbor lantern quietly sixteen';

describe('accessibility of the app’s screens', { skip: (!haveVault || !haveServer) && 'zentrovale-vault and the reference service must be built' }, () => {
  let service;
  let device;
  let browser;
  let page;
  let walk;

  before(async () => {
    mkdirSync(outputDir, { recursive: true });
    service = await startReferenceService();
    device = await startDevice(service);
    browser = await launchBrowser();
    await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(device.address).origin });
    page = await openPage(browser, device, wide);
    walk = accessibilityWalk(page);
  });

  after(async () => {
    await browser?.close();
    await device?.stop();
    await stopReferenceService(service);
  });

  const dialog = (name) => page.getByRole('dialog', { name });
  // Waits until the clipboard holds `text` (a copy goes through the core first).
  const clipboardHolds = (text) =>
    waitFor(async () => (await page.evaluate(() => navigator.clipboard.readText())) === text).catch(async () =>
      assert.fail(`the clipboard holds ${JSON.stringify(await page.evaluate(() => navigator.clipboard.readText()))}, not ${JSON.stringify(text)}`),
    );
  const tourShot = (name) => page.screenshot({ path: join(outputDir, `tour-${name}.jpg`), type: 'jpeg', quality: 55 });

  test('signed out: sign-in and sign-up, wide and narrow', async () => {
    for (const size of [wide, narrow]) {
      await page.setViewportSize(size);
      await page.getByRole('heading', { name: 'Sign in' }).waitFor();
      await walk.check(`sign-in at ${size.width} px`);
      await page.getByRole('button', { name: 'Create account' }).click();
      await page.getByRole('heading', { name: 'Create your account' }).waitFor();
      await walk.check(`sign-up at ${size.width} px`);
      await page.getByRole('button', { name: 'Back' }).click();
    }
    await page.setViewportSize(wide);
    walk.assertNone();
  });

  test('wide: unlock, items and item view, chooser and editor, generator, report, console', async () => {
    await mustCallCore(page, 'signUp', { name: 'Ann Owner', email: 'ann@example.com', password, plan: 'starter', teamName: 'Harbor IT' });
    const vaults = await mustCallCore(page, 'vaults', { since: 0 });
    const primary = vaults.upserts.map((u) => u.value).find((v) => v.isPrimary);
    for (const [type, fields] of [
      ['login', { title: 'GitHub', fields: { username: 'ann', password: 'first-password-1', url: 'https://github.com' }, tags: ['dev'] }],
      ['card', { title: 'Travel card', fields: { brand: 'Visa', number: '4111 1111 1111 1234', expiry: '01/2020' } }],
      ['note', { title: 'Router', notes: '# Upstairs\n- reset with the **pin**' }],
    ]) {
      const blank = await mustCallCore(page, 'blankItem', { type });
      await mustCallCore(page, 'saveItem', { vaultId: primary.id, item: { ...blank, ...fields } });
    }
    await mustCallCore(page, 'lock');
    await page.reload();
    await page.getByRole('heading', { name: 'Unlock your vault' }).waitFor();
    await walk.check('unlock');
    await unlockInUi(page, password);

    await page.getByRole('button', { name: 'All items' }).first().click();
    await page.getByTestId('list-row').filter({ hasText: 'GitHub' }).first().click();
    await page.getByTestId('item-detail').waitFor();
    await walk.check('the items page with an item open');
    await tourShot('vault');
    await page.getByRole('button', { name: 'Share', exact: true }).click();
    await dialog('Share GitHub').getByRole('button', { name: 'Create link' }).waitFor();
    await tourShot('sharing');
    await walk.check('the share dialog');
    await page.keyboard.press('Escape');
    await dialog('Share GitHub').waitFor({ state: 'detached' });

    await page.getByRole('button', { name: 'New item' }).first().click();
    await page.getByRole('dialog').first().waitFor();
    await walk.check('the new-item chooser');
    await page.getByRole('dialog').getByRole('button', { name: 'Login', exact: true }).first().click();
    await dialog('New login').getByLabel('Title').waitFor();
    await walk.check('the item editor');
    await page.keyboard.press('Escape');
    await dialog('New login').waitFor({ state: 'detached' });

    await page.getByRole('button', { name: 'Password generator' }).first().click();
    await page.getByRole('heading', { name: 'Password generator' }).waitFor();
    await walk.check('the generator');
    await tourShot('generator');

    await page.getByRole('button', { name: 'Security report' }).first().click();
    await page.getByTestId('count-checked').waitFor();
    await walk.check('the security report');
    await tourShot('report');

    await page.getByTestId('admin-nav').click();
    await page.getByTestId('admin-page').waitFor();
    for (const tab of ['overview', 'people', 'groups', 'vaults', 'reports', 'activity', 'policies', 'settings']) {
      await page.getByTestId(`tab-${tab}`).click();
      await page.getByTestId(`tab-${tab}`).and(page.locator('[aria-selected="true"]')).waitFor();
      await walk.check(`the console’s ${tab} tab`);
    }
    // The People table's action cells are table cells, so the rows' borders line up.
    await page.getByTestId('tab-people').click();
    await tourShot('admin');
    const cells = await page.getByTestId('people-table').locator('td.actions-cell').evaluateAll((tds) => tds.map((td) => getComputedStyle(td).display));
    assert.ok(cells.length > 0 && cells.every((d) => d === 'table-cell'), `action cells: ${cells}`);
    walk.assertNone();
  });

  // Tabs forward from where the focus is until the focused control is named `name`.
  const tabTo = async (name) => {
    for (let i = 0; i < 80; i++) {
      await page.keyboard.press('Tab');
      const named = await page.evaluate(() => {
        const el = document.activeElement;
        if (!el) return '';
        const label = el.labels?.[0]?.textContent ?? el.getAttribute('aria-label') ?? el.textContent ?? '';
        return label.trim();
      });
      if (named === name) return;
    }
    assert.fail(`Tab never reached “${name}”`);
  };
  // Space on the focused file input opens the chooser; a press that lands while the dialog is still
  // settling can go unanswered, so it is pressed again until the chooser shows.
  const chooseWithSpace = async (file) => {
    for (let attempt = 0; attempt < 4; attempt++) {
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('type')), 'file');
      const opened = page.waitForEvent('filechooser', { timeout: 5000 }).catch(() => null);
      await page.keyboard.press('Space');
      const chooser = await opened;
      if (chooser) return chooser.setFiles(file);
    }
    assert.fail('Space never opened the file chooser');
  };

  test('keyboard only: the item list’s arrow keys, attaching a file, choosing an import file', async () => {
    await page.getByRole('button', { name: 'All items' }).first().click();
    const list = page.getByRole('listbox', { name: 'All items' });
    await list.getByRole('option').first().waitFor();
    await list.getByRole('option').first().focus();
    const focused = () => page.evaluate(() => document.activeElement?.querySelector('.row-title')?.textContent);
    assert.equal(await focused(), 'GitHub');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(), 'Router');
    await page.keyboard.press('End');
    assert.equal(await focused(), 'Travel card');
    await page.keyboard.press('Home');
    assert.equal(await focused(), 'GitHub');
    await page.keyboard.press('ArrowUp'); // stays at the first
    assert.equal(await focused(), 'GitHub');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'Router', exact: true }).waitFor();
    await list.getByRole('option', { name: /Router/, selected: true }).waitFor();
    // One Tab stop: Shift+Tab leaves the list, Tab comes back to the row last moved to.
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'Router');

    await page.getByRole('button', { name: 'Edit', exact: true }).click();
    const edit = dialog('Edit item');
    await edit.getByRole('heading', { name: 'Edit secure note' }).waitFor();
    await edit.getByLabel('Title').focus();
    await tabTo('+ Add file');
    await chooseWithSpace({ name: 'wiring.txt', mimeType: 'text/plain', buffer: Buffer.from('blue to blue\n') });
    await edit.getByText('wiring.txt').waitFor();
    await edit.getByRole('button', { name: 'Save', exact: true }).and(page.locator(':enabled')).click();
    await edit.waitFor({ state: 'detached' });
    await page.getByTestId('item-detail').getByText('wiring.txt').waitFor();

    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await page.getByTestId('settings-nav-data').click();
    await page.getByRole('button', { name: 'Migrate from another app…' }).click();
    const assistant = dialog('Migrate your data');
    await assistant.getByPlaceholder('Chrome, 1Password, LastPass…').fill('bit');
    await assistant.getByRole('button', { name: 'Bitwarden', exact: true }).click();
    await assistant.getByRole('heading', { name: 'Import from Bitwarden' }).waitFor();
    await tabTo('Choose the export file');
    await chooseWithSpace(join(import.meta.dirname, 'fixtures', 'bitwarden.json'));
    await assistant.getByTestId('import-review').waitFor({ timeout: 20000 });
    await walk.check('the import review');
    await page.keyboard.press('Escape');
    await assistant.waitFor({ state: 'detached' });
    walk.assertNone();
  });

  test('Quick Find copies the highlighted item’s password without opening it', async () => {
    await page.keyboard.press('Control+K');
    const finder = dialog('Quick find');
    await finder.getByRole('combobox').fill('github');
    const bar = finder.getByTestId('qf-copy');
    await bar.getByText('Copy from GitHub:').waitFor();
    await walk.check('Quick Find with its copy bar');
    await bar.getByRole('button', { name: 'Password', exact: true }).click();
    await page.locator('.toast', { hasText: 'Password copied' }).first().waitFor();
    await clipboardHolds('first-password-1');
    // The copy keys, with the focus still in the search field.
    await page.keyboard.press('Control+Shift+C');
    await clipboardHolds('ann');
    await page.keyboard.press('Control+C');
    await clipboardHolds('first-password-1');
    await page.keyboard.press('Escape');
    await finder.waitFor({ state: 'detached' });
    walk.assertNone();
  });

  test('the item list copies a row’s username or password without opening it', async () => {
    await page.getByRole('button', { name: 'All items' }).first().click();
    const list = page.getByRole('listbox', { name: 'All items' });
    await list.getByRole('option', { name: /Router/ }).click();
    await page.getByRole('heading', { name: 'Router', exact: true }).waitFor();
    const github = list.getByRole('option', { name: /GitHub/ });

    // Pointing at a row shows its buttons.
    await github.hover();
    const buttons = page.getByRole('group', { name: 'Copy from GitHub' });
    await buttons.getByRole('button', { name: 'Password', exact: true }).click();
    await clipboardHolds('first-password-1');
    await walk.check('the item list with a row’s copy buttons');
    await buttons.getByRole('button', { name: 'Username', exact: true }).click();
    await clipboardHolds('ann');
    await page.getByRole('heading', { name: 'Router', exact: true }).waitFor();
    assert.equal(await github.getAttribute('aria-selected'), 'false', 'copying opened nothing');

    // By keys: the focused row's copy keys, and its buttons right after the list in Tab order.
    await page.getByRole('heading', { name: 'Router', exact: true }).hover(); // the pointer leaves the list
    await list.getByRole('option', { name: /Router/ }).focus();
    await page.keyboard.press('Home');
    await page.keyboard.press('Control+C');
    await clipboardHolds('first-password-1');
    await page.keyboard.press('Control+Shift+C');
    await clipboardHolds('ann');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Username');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await clipboardHolds('first-password-1');
    await page.getByRole('heading', { name: 'Router', exact: true }).waitFor();
    walk.assertNone();
  });

  test('a half-screen window (800 px): the rail, with the list and the item side by side', async () => {
    await page.setViewportSize({ width: 800, height: 700 });
    await page.getByTestId('show-sidebar').waitFor();
    await page.getByTestId('show-sidebar').click();
    await page.locator('.shell.side-over .side').getByRole('button', { name: 'All items' }).first().click();
    await page.getByTestId('show-sidebar').waitFor(); // choosing a filter folds the sidebar again
    await page.getByTestId('list-row').filter({ hasText: 'GitHub' }).first().click();
    const list = await page.locator('.list-pane').boundingBox();
    const item = await page.getByTestId('item-detail').boundingBox();
    assert.ok(item.x >= list.x + list.width - 1 && item.x + 100 < 800, `the item is beside the list: ${JSON.stringify({ list, item })}`);
    assert.ok(list.height > 500, 'the list takes the window’s height');
    await page.screenshot({ path: join(outputDir, 'accessibility-800-items.png') });
    await walk.check('the items page at 800 px');
    await page.setViewportSize(wide);
    walk.assertNone();
  });

  test('narrow: home, list, item, generator, security, console', async () => {
    await page.setViewportSize(narrow);
    await page.getByTestId('narrow-shell').waitFor();
    await page.getByTestId('m-tab-items').click();
    await page.getByTestId('m-all').waitFor();
    await walk.check('the narrow home screen');
    await page.getByTestId('m-all').click();
    // Rows of the screens stacked under this one (the home screen's recent items) are hidden.
    const shownRows = page.locator('[data-testid="item-row"]:visible');
    await shownRows.first().waitFor();
    await walk.check('the narrow item list');
    await shownRows.filter({ hasText: 'GitHub' }).first().click();
    await page.getByRole('heading', { name: 'GitHub' }).first().waitFor();
    await walk.check('the narrow item view');
    await page.getByTestId('m-tab-generator').click();
    await page.getByTestId('generated-password').and(page.locator(':visible')).waitFor();
    await walk.check('the narrow generator');
    await page.getByTestId('m-tab-security').click();
    await page.getByTestId('m-tab-security').and(page.locator('[aria-current="page"]')).waitFor();
    await walk.check('the narrow security tab');
    // The People table scrolls sideways inside its own region at 600 px rather than cutting off.
    await page.getByTestId('m-account').click();
    await page.getByRole('menuitem', { name: /Admin console|Team/ }).click();
    await page.getByTestId('tab-people').click();
    const region = page.getByRole('region', { name: 'People' });
    await region.waitFor();
    assert.ok(await region.evaluate((el) => el.scrollWidth > el.clientWidth), 'the table scrolls sideways');
    await walk.check('the narrow People tab');
    await page.setViewportSize(wide);
    walk.assertNone();
  });
});
