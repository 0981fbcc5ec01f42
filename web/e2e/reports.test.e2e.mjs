// The import assistant, the security report and the export, end to end in Chromium against
// browser mode and the real reference service (with its breach test dataset): a Bitwarden JSON
// and a 1PUX file brought in through the assistant, a reused password flagged, breached passwords
// found, and a vault exported as CSV and read back.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  breachTestData,
  expectCount,
  expectText,
  haveServer,
  haveVault,
  launchBrowser,
  mustCallCore,
  openPage,
  outputDir,
  signUpInUi,
  startDevice,
  startReferenceService,
  stopReferenceService,
  waitFor,
} from './harness.mjs';

const fixtures = join(import.meta.dirname, 'fixtures');
const ready = haveVault && haveServer;

describe('import, report and export', { skip: !ready && 'zentrovale-vault and the reference service must be built' }, () => {
  let service;
  let browser;
  let device;
  let page;

  before(async () => {
    mkdirSync(outputDir, { recursive: true });
    service = await startReferenceService({ args: ['--breach-data', breachTestData] });
    browser = await launchBrowser();
    device = await startDevice(service);
    page = await openPage(browser, device);
    await signUpInUi(page, { name: 'Ana Import', email: 'ana-import@example.com', password: 'harbor lantern quietly sixteen' });
  });

  after(async () => {
    await browser?.close();
    await device?.stop();
    await stopReferenceService(service);
  });

  const shot = (name) => page.screenshot({ path: join(outputDir, `reports-${name}.png`) });

  const openSettingsData = async () => {
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await page.getByTestId('settings-nav-data').click();
    await page.getByTestId('settings-data').waitFor();
  };

  const importThroughAssistant = async (search, sourceName, file) => {
    await openSettingsData();
    await page.getByRole('button', { name: 'Migrate from another app…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Migrate your data' });
    await dialog.getByPlaceholder('Chrome, 1Password, LastPass…').fill(search);
    await dialog.getByRole('button', { name: sourceName, exact: true }).click();
    await dialog.getByRole('heading', { name: `Import from ${sourceName}` }).waitFor();
    await dialog.getByTestId('import-file').setInputFiles(file);
    await dialog.getByTestId('import-review').waitFor({ timeout: 20000 });
    return dialog;
  };

  test('a Bitwarden JSON export comes in through the assistant', async () => {
    const dialog = await importThroughAssistant('bit', 'Bitwarden', join(fixtures, 'bitwarden.json'));
    await expectText(dialog.getByTestId('import-review'), /Found 3 items in bitwarden\.json:/);
    await dialog.getByText('2 logins · 1 secure note').waitFor();
    await expectText(dialog.getByTestId('import-destinations'), /^3 → Private$/);
    await shot('bitwarden-review');
    await dialog.getByRole('button', { name: 'Import 3 items' }).click();
    await dialog.getByRole('heading', { name: 'Import finished' }).waitFor({ timeout: 30000 });
    await expectText(dialog.getByTestId('import-summary'), 'Added 3 items.');
    await page.locator('.toast', { hasText: 'Imported 3 items' }).first().waitFor();
    await dialog.getByRole('button', { name: 'Done' }).click();

    // The same file again with skipping on adds nothing.
    const again = await importThroughAssistant('bit', 'Bitwarden', join(fixtures, 'bitwarden.json'));
    await again.getByRole('button', { name: 'Import 3 items' }).click();
    await again.getByRole('heading', { name: 'Import finished' }).waitFor({ timeout: 30000 });
    await expectText(again.getByTestId('import-summary'), 'Added 0 items; skipped 3 you already had.');
    await again.getByRole('button', { name: 'Done' }).click();
  });

  test('a 1PUX export comes in with its vaults tagged and the items show in the list', async () => {
    const dialog = await importThroughAssistant('1pass', '1Password', join(fixtures, 'family.1pux'));
    const review = dialog.getByTestId('import-review');
    await expectText(review, /Found 3 items in family\.1pux \(1Password account “Ana Lindqvist”\):/);
    await review.getByText('Your 1Password vaults (Personal, Family)').waitFor();
    await review.getByText('Personal goes to your Private vault; the rest go to the vault below, tagged with their 1Password vault name').waitFor();
    await shot('1pux-review');
    await dialog.getByRole('button', { name: 'Import 3 items' }).click();
    await dialog.getByRole('heading', { name: 'Import finished' }).waitFor({ timeout: 30000 });
    await expectText(dialog.getByTestId('import-summary'), 'Added 3 items.');
    await dialog.getByRole('button', { name: 'Done' }).click();

    await page.getByRole('button', { name: 'All items' }).first().click();
    for (const title of ['Tent booking', 'Family streaming', 'House notes', 'Mail account']) {
      await page.getByTestId('list-row').filter({ hasText: title }).first().waitFor();
    }
  });

  test('the report flags the reused password and the breach check finds it in the test dataset', async () => {
    await page.getByRole('button', { name: 'Security report' }).first().click();
    await page.getByRole('heading', { name: 'Security report' }).waitFor();
    await page.getByTestId('count-breached').getByText('— breached').waitFor();
    const reused = page.getByRole('tab', { name: 'Reused (2)' });
    await reused.click();
    await page.getByRole('tab', { name: 'Reused (2)', selected: true }).waitFor();
    const rows = page.getByTestId('report-row');
    await waitFor(async () => (await rows.count()) === 2 && /Same password as (Mail account|Old forum)\./.test(await rows.first().textContent()));
    await rows.first().locator('.badge', { hasText: 'Reused' }).waitFor();

    await page.getByRole('button', { name: 'Check for breaches' }).click();
    await page.locator('.toast', { hasText: '2 passwords found in known breaches' }).first().waitFor({ timeout: 20000 });
    await page.getByTestId('count-breached').getByText('2 breached').waitFor();
    await page.getByRole('tab', { name: 'Breached (2)' }).click();
    await rows.first().getByText('This password appears 3,861,493 times in known data breaches. Change it now.').waitFor();
    await expectCount(rows, 2);
    await page.getByRole('button', { name: 'Check again' }).waitFor();
    await shot('report');
  });

  test('a vault exported as CSV reads back with its items', async () => {
    await openSettingsData();
    await page.getByLabel('Vault to export').selectOption({ label: 'Private' });
    await page.getByRole('button', { name: 'Export vault as CSV' }).click();
    const confirm = page.getByRole('dialog', { name: 'Export as plain text?' });
    await confirm.getByText('Every password in “Private” will be readable in the file.', { exact: false }).waitFor();
    const [download] = await Promise.all([page.waitForEvent('download'), confirm.getByRole('button', { name: 'Export' }).click()]);
    assert.equal(download.suggestedFilename(), 'Private export.csv');
    const text = readFileSync(await download.path(), 'utf8');
    const lines = text.split('\r\n');
    assert.equal(lines[0], 'title,type,url,username,password,otp,notes,tags,favorite');
    assert.ok(lines.includes('Mail account,login,https://mail.example,ana@mail.example,password,,,,yes'), text);
    assert.ok(lines.some((l) => l.startsWith('Tent booking,login,https://camping.example,ana,Trail-Map-2291!x')), text);
    await page.locator('.toast', { hasText: /^Exported \d+ items$/ }).first().waitFor();
    assert.deepEqual(page.problems, []);
  });

  test('a large import shows its progress, can be cancelled and continues without saving anything twice', async () => {
    // Every saved item announces a change and the page re-reads; a cancel queues behind those
    // reads in browser mode, so the file is large enough for it to land part-way.
    const rows = 6000;
    let csv = 'name,url,username,password\n';
    for (let i = 0; i < rows; i++) csv += `Bulk ${i},https://bulk${i}.example,user${i},pw-${i}-Qx7!\n`;
    await openSettingsData();
    await page.getByRole('button', { name: 'Migrate from another app…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Migrate your data' });
    await dialog.getByRole('button', { name: 'Spreadsheet', exact: true }).click();
    await dialog.getByTestId('import-file').setInputFiles({ name: 'bulk.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
    await dialog.getByRole('button', { name: `Import ${rows} items` }).click();
    const progress = dialog.getByTestId('import-progress');
    await progress.getByText(new RegExp(`^Importing [1-9]\\d* of ${rows}…$`)).waitFor({ timeout: 20000 });
    await progress.getByRole('button', { name: 'Cancel import' }).click();
    await shot('import-progress');
    const stopped = dialog.getByText(/^Import cancelled after \d+ items\. Items already imported are kept; choose Import to continue where it stopped\.$/);
    await stopped.waitFor({ timeout: 20000 }).catch(async (e) => {
      await shot('import-cancel-failed');
      throw e;
    });
    const done = Number(/after (\d+) items/.exec(await stopped.textContent())[1]);
    assert.ok(done > 0 && done < rows, `cancelled after ${done} of ${rows}`);

    await dialog.getByRole('button', { name: `Import ${rows} items` }).click();
    // Each saved item makes the page re-read its lists, so the rate falls as the vault grows; a
    // loaded machine needs minutes for the rest of the file.
    await dialog.getByRole('heading', { name: 'Import finished' }).waitFor({ timeout: 360000 }).catch(async (e) => {
      throw new Error(`${e.message}\nlast progress: ${await progress.textContent().catch(() => '(none)')}`);
    });
    await expectText(dialog.getByTestId('import-summary'), `Added ${rows} items.`);
    await dialog.getByRole('button', { name: 'Done' }).click();
    const counts = (await mustCallCore(page, 'itemList', { search: 'Bulk ', limit: 1 })).total;
    assert.equal(counts, rows);
  });
});

describe('breach check on a service without breach data', { skip: !ready && 'zentrovale-vault and the reference service must be built' }, () => {
  let service;
  let browser;
  let device;

  before(async () => {
    service = await startReferenceService();
    browser = await launchBrowser();
    device = await startDevice(service);
  });

  after(async () => {
    await browser?.close();
    await device?.stop();
    await stopReferenceService(service);
  });

  test('says the data isn’t available instead of a clean result, and keeps the breached count unknown', async () => {
    const page = await openPage(browser, device);
    await signUpInUi(page, { name: 'Nora Nodata', email: 'nora@example.com', password: 'harbor lantern quietly sixteen' });
    const vaults = await mustCallCore(page, 'vaults', { since: 0 });
    const primary = vaults.upserts.map((u) => u.value).find((v) => v.isPrimary);
    for (const [title, password] of [['Forum', 'password123'], ['Shop', 'qwerty']]) {
      const blank = await mustCallCore(page, 'blankItem', { type: 'login' });
      await mustCallCore(page, 'saveItem', { vaultId: primary.id, item: { ...blank, title, fields: { username: 'nora', password } } });
    }
    await page.getByRole('button', { name: 'Security report' }).first().click();
    await page.getByTestId('count-checked').getByText('2 passwords checked').waitFor().catch(async (e) => {
      await page.screenshot({ path: join(outputDir, 'reports-no-breach-data-failed.png') });
      throw e;
    });
    await page.getByRole('button', { name: 'Check for breaches' }).click();
    await page.locator('.toast.bad', { hasText: 'Breach data isn’t available on this service.' }).first().waitFor({ timeout: 20000 });
    await page.getByRole('button', { name: 'Check for breaches' }).and(page.locator(':enabled')).waitFor();
    assert.equal(await page.getByText('None of your passwords are in known breaches').count(), 0);
    assert.equal((await page.getByTestId('count-breached').textContent()).trim(), '— breached');
    assert.deepEqual(page.problems, []);
    await page.close();
  });
});
