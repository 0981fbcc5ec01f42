// The item editor, templates and the password generator, end to end: Chromium drives browser mode
// against the real reference service, reaching Edit and Duplicate through the item view; the zqr
// command line is the second device whose save collides with the editor's.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  expectAttribute,
  expectDisabled,
  expectText,
  expectValue,
  haveCli,
  haveServer,
  haveVault,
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
const narrow = { width: 600, height: 860 };
const email = 'eve@example.com';
const password = 'copper meadow lantern forty';

// The attachments the service holds: one "{file id}.bin" each, wherever in its data folder.
function storedFiles(dir) {
  return readdirSync(dir, { recursive: true }).filter((name) => String(name).endsWith('.bin')).length;
}

describe(
  'item editor, templates and generator',
  { skip: (!haveVault || !haveServer) && 'zentrovale-vault and the reference service must be built' },
  () => {
    let service;
    let device;
    let browser;
    let page;
    let cliData;
    let accountKey;

    const shot = (name) => page.screenshot({ path: join(outputDir, `editor-${name}.png`) });
    const toast = (text) => page.locator('#toast .toast', { hasText: text }).first().waitFor({ timeout: 20000 });
    const dialog = (name) => page.getByRole('dialog', { name });
    const entries = async () => (await mustCallCore(page, 'items', { since: 0 })).upserts.map((u) => u.value);
    const entryTitled = async (title) => (await entries()).find((e) => e.item.title === title);
    const cli = (args, lines) => runCli(service, cliData, args, lines);

    before(async () => {
      mkdirSync(outputDir, { recursive: true });
      service = await startReferenceService();
      device = await startDevice(service);
      browser = await launchBrowser();
      await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(device.address).origin });
      page = await openPage(browser, device, wide);
      accountKey = await signUpInUi(page, { name: 'Eve Editor', email, password });
      cliData = mkdtempSync(join(tmpdir(), 'zqr-e2e-cli-'));
    });

    after(async () => {
      await browser?.close();
      await device?.stop();
      await stopReferenceService(service);
      if (cliData) rmSync(cliData, { recursive: true, force: true });
    });

    test('a login made from the chooser, then edited: a new password joins the history, notes do not', async () => {
      await page.keyboard.press('n');
      await dialog('New item').getByRole('heading', { name: 'What do you want to save?' }).waitFor();
      await shot('chooser');
      await dialog('New item').getByRole('button', { name: 'Login', exact: true }).click();
      const editor = dialog('New Login');
      await editor.getByRole('heading', { name: 'New login' }).waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'ed-title');

      // Save without a title: the error, the focus, nothing saved.
      await editor.getByRole('button', { name: 'Save', exact: true }).click();
      await editor.getByText('Give this item a title.').waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'ed-title');

      await editor.getByLabel('Title').fill('Bank');
      await editor.getByLabel('Username').fill('eve');
      await editor.getByRole('button', { name: 'Generate' }).click();
      const generated = await waitFor(() => editor.getByLabel('Password', { exact: true }).inputValue());
      assert.equal(generated.length, 20);
      await expectAttribute(editor.getByLabel('Password', { exact: true }), 'type', 'text');
      // The meter follows (almost always "Strong"; the estimate rates a few random passwords lower).
      await editor.locator('.strength').waitFor();
      await editor.getByLabel('Website', { exact: true }).fill('https://bank.example');
      await editor.getByRole('button', { name: '+ Add website' }).click();
      await editor.getByLabel('Website 2').fill('  https://login.bank.example ');
      await editor.getByRole('button', { name: '+ Add website' }).click();
      await shot('new-login');
      await editor.getByRole('button', { name: 'Save', exact: true }).click();
      await toast('Item added');
      await editor.waitFor({ state: 'detached' });

      let login = await waitFor(() => entryTitled('Bank'));
      assert.deepEqual(login.item.fields, { username: 'eve', password: generated, url: 'https://bank.example' });
      assert.deepEqual(login.item.urls, ['https://login.bank.example']);
      assert.deepEqual(login.item.tags, []);
      assert.deepEqual(login.item.pwHistory, []);

      // Edit: a changed password is recorded.
      await page.getByRole('button', { name: 'Edit', exact: true }).click();
      const edit = dialog('Edit item');
      await edit.getByRole('heading', { name: 'Edit login' }).waitFor();
      await edit.getByLabel('Password', { exact: true }).fill('a-new-password-1');
      await edit.getByRole('button', { name: 'Save', exact: true }).click();
      await toast('Saved');
      login = await waitFor(async () => {
        const e = await entryTitled('Bank');
        return e.item.fields.password === 'a-new-password-1' && e;
      });
      assert.equal(login.item.pwHistory.length, 1);
      assert.equal(login.item.pwHistory[0].v, generated);

      // Only the notes: no new history entry.
      await page.getByRole('button', { name: 'Edit', exact: true }).click();
      await dialog('Edit item').getByLabel('Notes').fill('Branch on Main Street');
      await dialog('Edit item').getByRole('button', { name: 'Save', exact: true }).click();
      await toast('Saved');
      login = await waitFor(async () => {
        const e = await entryTitled('Bank');
        return e.item.notes === 'Branch on Main Street' && e;
      });
      assert.equal(login.item.pwHistory.length, 1);
      assert.deepEqual(page.problems, []);
    });

    test('Escape closes an untouched editor at once and asks before dropping typed changes', async () => {
      await page.getByRole('button', { name: 'Edit', exact: true }).click();
      const edit = dialog('Edit item');
      await edit.getByRole('heading', { name: 'Edit login' }).waitFor();
      await page.keyboard.press('Escape');
      await edit.waitFor({ state: 'detached' });

      await page.getByRole('button', { name: 'Edit', exact: true }).click();
      await edit.getByLabel('Notes').fill('Typed, then nearly lost');
      await page.keyboard.press('Escape');
      const ask = dialog('Discard changes?');
      await ask.getByRole('button', { name: 'Keep editing' }).click();
      await ask.waitFor({ state: 'detached' });
      assert.equal(await edit.getByLabel('Notes').inputValue(), 'Typed, then nearly lost');
      await page.locator('.modal-bg').first().click({ position: { x: 5, y: 5 } });
      await ask.getByRole('button', { name: 'Discard' }).click();
      await edit.waitFor({ state: 'detached' });
      assert.equal((await entryTitled('Bank')).item.notes, 'Branch on Main Street');

      await page.getByRole('button', { name: 'Settings' }).click();
      await page.getByTestId('settings-nav-organize').click();
      await page.getByRole('button', { name: 'New template' }).click();
      const tpl = dialog('Item template');
      await tpl.getByLabel('Template name').fill('Half-made');
      await page.keyboard.press('Escape');
      await ask.getByRole('button', { name: 'Discard' }).click();
      await tpl.waitFor({ state: 'detached' });
      await page.getByRole('button', { name: 'New template' }).click();
      await tpl.getByRole('heading', { name: 'New template' }).waitFor();
      await page.keyboard.press('Escape');
      await tpl.waitFor({ state: 'detached' });
      await page.getByRole('button', { name: 'All items' }).first().click();
      await page.getByTestId('list-row').filter({ hasText: 'Bank' }).first().click();
      assert.deepEqual(page.problems, []);
    });

    test('files attach and leave while the dialog is open; a file over 10 MB is refused', async () => {
      const before = storedFiles(service.data);
      await page.getByRole('button', { name: 'Edit', exact: true }).click();
      const edit = dialog('Edit item');
      await edit.getByRole('heading', { name: 'Edit login' }).waitFor();
      const chooser = edit.locator('input[type=file]');
      await chooser.setInputFiles([
        { name: 'recovery-codes.txt', mimeType: 'text/plain', buffer: Buffer.from('1111 2222 3333\n') },
        { name: 'big.bin', mimeType: 'application/octet-stream', buffer: Buffer.alloc(10485761) },
      ]);
      await toast('big.bin is larger than 10 MB.');
      await edit.getByText('recovery-codes.txt').waitFor();
      await edit.getByText('15 B').waitFor();
      await waitFor(async () => (await edit.getByRole('button', { name: 'Save', exact: true }).isEnabled()) || null);
      await edit.getByText('Up to 10 MB each.', { exact: false }).scrollIntoViewIfNeeded();
      await shot('attachment');
      await edit.getByRole('button', { name: 'Save', exact: true }).click();
      await toast('Saved');
      let login = await waitFor(async () => {
        const e = await entryTitled('Bank');
        return e.item.files.length === 1 && e;
      });
      assert.equal(login.item.files[0].name, 'recovery-codes.txt');
      assert.equal(login.item.files[0].size, 15);
      assert.equal(storedFiles(service.data), before + 1);

      // Removed, then cancelled: the attachment stays.
      await page.getByRole('button', { name: 'Edit', exact: true }).click();
      await dialog('Edit item').getByRole('button', { name: 'Remove recovery-codes.txt' }).click();
      await dialog('Edit item').getByRole('button', { name: 'Cancel' }).click();
      assert.equal((await entryTitled('Bank')).item.files.length, 1);
      assert.equal(storedFiles(service.data), before + 1);

      // An upload abandoned by Cancel is deleted from the service.
      await page.getByRole('button', { name: 'Edit', exact: true }).click();
      await dialog('Edit item').locator('input[type=file]').setInputFiles({ name: 'draft.txt', mimeType: 'text/plain', buffer: Buffer.from('x') });
      await dialog('Edit item').getByText('draft.txt').waitFor();
      assert.equal(storedFiles(service.data), before + 2);
      await page.keyboard.press('Escape'); // an attached file is a change: asked first
      await dialog('Discard changes?').getByRole('button', { name: 'Discard' }).click();
      await waitFor(() => storedFiles(service.data) === before + 1);

      // Removed and saved: gone from the item and from the service.
      await page.getByRole('button', { name: 'Edit', exact: true }).click();
      await dialog('Edit item').getByRole('button', { name: 'Remove recovery-codes.txt' }).click();
      await dialog('Edit item').getByRole('button', { name: 'Save', exact: true }).click();
      await toast('Saved');
      login = await waitFor(async () => {
        const e = await entryTitled('Bank');
        return e.item.files.length === 0 && e;
      });
      await waitFor(() => storedFiles(service.data) === before);
      assert.deepEqual(page.problems, []);
    });

    test('a save that collides with the command line merges, silently or with the conflict shown', { skip: !haveCli && 'zqr must be built' }, async () => {
      const signin = await cli(['signin', '--email', email, '--password-stdin'], [
        accountKey,
        password,
        () => waitFor(() => newestCode(join(service.data, 'outbox'), email), { timeoutMs: 30000 }),
      ]);
      assert.equal(signin.code, 0, signin.err);
      const id = (await entryTitled('Bank')).id;
      const cliEdit = async (change) => {
        const got = await cli(['item', 'get', id, '--json', '--password-stdin'], [password]);
        assert.equal(got.code, 0, got.err);
        const record = JSON.parse(got.out);
        change(record.item);
        const edited = await cli(['item', 'edit', id, '--password-stdin'], [password, JSON.stringify(record)]);
        assert.equal(edited.code, 0, edited.err);
      };

      // The other device changes the notes while this one changes the title: both kept.
      await page.getByRole('button', { name: 'Edit', exact: true }).click();
      const edit = dialog('Edit item');
      await edit.getByLabel('Title').fill('Bank of Eve');
      await cliEdit((item) => (item.notes = 'Changed on the laptop'));
      await edit.getByRole('button', { name: 'Save', exact: true }).click();
      await toast('Saved. Merged with changes from another device.');
      const merged = await waitFor(() => entryTitled('Bank of Eve'));
      assert.equal(merged.item.notes, 'Changed on the laptop');

      // Both change the title: the warning names it, this device's title stays, a second Save stores it.
      await page.getByRole('heading', { name: 'Bank of Eve' }).waitFor();
      await page.getByRole('button', { name: 'Edit', exact: true }).click();
      await dialog('Edit item').getByLabel('Title').fill('Eve’s bank');
      await cliEdit((item) => (item.title = 'Bank (laptop)'));
      await dialog('Edit item').getByRole('button', { name: 'Save', exact: true }).click();
      const warning = dialog('Edit item').getByRole('alert');
      await warning.waitFor({ timeout: 20000 });
      await expectText(warning, /^Someone changed this item on another device while you were editing\. Your values are kept for: title\. Everything else now includes their changes\. Review and save again\.$/);
      await expectText(warning.locator('strong'), 'title');
      await expectValue(dialog('Edit item').getByLabel('Title'), 'Eve’s bank');
      await shot('conflict');
      await dialog('Edit item').getByRole('button', { name: 'Save', exact: true }).click();
      await toast('Saved');
      await waitFor(() => entryTitled('Eve’s bank'));
      assert.deepEqual(page.problems, []);
    });

    test('a credit card, an item with custom fields, and a secure note in the narrow layout', async () => {
      await page.getByRole('button', { name: 'New item' }).first().click();
      await dialog('New item').getByRole('button', { name: 'Credit card', exact: true }).click();
      const card = dialog('New Credit card');
      await card.getByLabel('Title').fill('Travel card');
      await card.getByLabel('Cardholder name').fill('Eve Editor');
      await card.getByLabel('Card type').fill('Visa');
      await card.getByLabel('Card number').fill('4111 1111 1111 1234');
      await card.getByLabel('Expiry (MM/YYYY)').fill('09/2031');
      await card.getByLabel('Security code').fill('321');
      await card.getByRole('button', { name: 'Save', exact: true }).click();
      await toast('Item added');
      const savedCard = await waitFor(() => entryTitled('Travel card'));
      assert.deepEqual(savedCard.item.fields, {
        cardholder: 'Eve Editor',
        brand: 'Visa',
        number: '4111 1111 1111 1234',
        expiry: '09/2031',
        cvv: '321',
      });

      await page.keyboard.press('n');
      await dialog('New item').getByRole('button', { name: 'Server', exact: true }).click();
      const server = dialog('New Server');
      await server.getByLabel('Title').fill('Build server');
      await server.getByRole('button', { name: '+ Add field' }).click();
      await server.getByLabel('Field 1 label').fill('Rack');
      await server.getByLabel('Field 1 value').fill('B12');
      await server.getByRole('button', { name: '+ Add field' }).click();
      await server.getByLabel('Field 2 label').fill('Root PIN');
      await server.getByLabel('Field 2 type').selectOption('concealed');
      await server.locator('.custom-row').nth(1).getByRole('button', { name: 'Generate' }).click();
      await waitFor(() => server.getByLabel('Field 2 value').inputValue());
      await server.getByRole('button', { name: '+ Add field' }).click();
      await server.getByLabel('Field 3 label').fill('Console 2FA');
      await server.getByLabel('Field 3 type').selectOption('otp');
      await server.getByLabel('Field 3 value').fill('@@@');
      await server.getByRole('button', { name: '+ Add field' }).click(); // left empty: dropped on save
      await server.getByLabel('Tags').fill('work, finance,  work ,,');
      await server.getByRole('button', { name: 'Save', exact: true }).click();
      await server.getByText('Not a valid one-time password secret.').waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'ed-cf2');
      await server.getByRole('button', { name: '+ Add field' }).scrollIntoViewIfNeeded();
      await shot('custom-fields-error');
      await server.getByLabel('Field 3 value').fill('JBSWY3DPEHPK3PXP');
      await server.getByRole('button', { name: 'Save', exact: true }).click();
      await toast('Item added');
      const saved = await waitFor(() => entryTitled('Build server'));
      assert.deepEqual(
        saved.item.custom.map((f) => [f.label, f.type]),
        [
          ['Rack', 'text'],
          ['Root PIN', 'concealed'],
          ['Console 2FA', 'otp'],
        ],
      );
      assert.equal(saved.item.custom[1].value.length, 20);
      assert.deepEqual(saved.item.tags, ['work', 'finance']);

      await page.setViewportSize(narrow);
      await page.getByTestId('narrow-shell').waitFor();
      await page.getByTestId('m-new').click();
      await dialog('New item').getByRole('button', { name: 'Secure note', exact: true }).click();
      const note = dialog('New Secure note');
      await note.getByLabel('Title').fill('Door codes');
      await note.getByLabel('Notes').fill('Front: **4411**');
      await shot('note-narrow');
      await note.getByRole('button', { name: 'Save', exact: true }).click();
      await toast('Item added');
      const savedNote = await waitFor(() => entryTitled('Door codes'));
      assert.equal(savedNote.item.type, 'note');
      assert.deepEqual(savedNote.item.fields, {});
      await page.setViewportSize(wide);
      await page.getByTestId('wide-shell').waitFor();
      assert.deepEqual(page.problems, []);
    });

    test('a template made in Settings is used from the chooser; a taken name is refused', async () => {
      await page.getByRole('button', { name: 'Settings' }).click();
      await page.getByTestId('settings-nav-organize').click();
      await page.getByRole('heading', { name: 'Item templates' }).waitFor();
      await page.getByRole('button', { name: 'New template' }).click();
      const tpl = dialog('Item template');
      await tpl.getByRole('heading', { name: 'New template' }).waitFor();
      const save = tpl.getByRole('button', { name: 'Save', exact: true });
      await expectDisabled(save, true);
      await tpl.getByLabel('Template name').fill('Gym membership');
      await tpl.getByLabel('Field 1 name').fill('Locker');
      await tpl.getByRole('button', { name: '+ Add field' }).click();
      await tpl.getByLabel('Field 2 name').fill('Door code');
      await tpl.getByLabel('Field 2 type').selectOption('concealed');
      await tpl.getByRole('button', { name: 'Health', exact: true }).click();
      await tpl.getByRole('button', { name: 'Colour #BE123C' }).click();
      await shot('template-editor');
      await save.click();
      await tpl.waitFor({ state: 'detached' });
      await page.getByText('2 fields').waitFor();
      await shot('settings-templates');

      await page.getByRole('button', { name: 'New template' }).click();
      await dialog('Item template').getByLabel('Template name').fill('  gym MEMBERSHIP ');
      await dialog('Item template').getByLabel('Field 1 name').fill('Anything');
      await dialog('Item template').getByText('You already have a template with this name.').waitFor();
      await expectDisabled(dialog('Item template').getByRole('button', { name: 'Save', exact: true }), true);
      await dialog('Item template').getByRole('button', { name: 'Cancel' }).click();

      await page.keyboard.press('n');
      await dialog('New item').getByRole('button', { name: 'Gym membership' }).click();
      const editor = dialog('New Gym membership');
      await editor.getByRole('heading', { name: 'New Gym membership' }).waitFor();
      await editor.getByLabel('Title').fill('City gym');
      await editor.getByLabel('Locker').fill('B7');
      await editor.getByRole('button', { name: 'Save', exact: true }).click();
      await toast('Item added');
      const item = (await waitFor(() => entryTitled('City gym'))).item;
      assert.equal(item.type, 'custom');
      assert.deepEqual(item.template, { id: item.template.id, name: 'Gym membership', color: '#BE123C', glyph: 'heart' });
      assert.deepEqual(item.custom, [
        { label: 'Locker', type: 'text', value: 'B7', tpl: true },
        { label: 'Door code', type: 'concealed', value: '', tpl: true },
      ]);
      assert.deepEqual(page.problems, []);
    });

    test('the generator: a memorable password, copied and saved as a new login', async () => {
      await page.getByRole('button', { name: 'Password generator' }).click();
      await page.getByRole('heading', { name: 'Password generator' }).waitFor();
      const result = page.getByTestId('generated-password');
      await waitFor(async () => (await result.textContent()).length === 20); // the default length, no policy

      await page.getByRole('tab', { name: 'PIN' }).click();
      await waitFor(async () => /^\d{6}$/.test(await result.textContent()));

      await page.getByRole('tab', { name: 'Memorable' }).click();
      await page.getByLabel('Separator').selectOption('.');
      const memorable = await waitFor(async () => {
        const text = await result.textContent();
        return /^([A-Z][a-z-]*\.){4}\d{1,2}$/.test(text) && text;
      });
      await expectText(page.getByTestId('generated-strength'), 'Fair · ~59 bits');
      await shot('generator-memorable');

      await page.getByRole('button', { name: 'Copy', exact: true }).first().click();
      await toast('Password copied · clears in 90s');
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), memorable);
      await page.getByRole('heading', { name: 'Recently copied' }).waitFor();

      await page.getByRole('button', { name: 'Save as new login' }).click();
      const editor = dialog('New Login');
      await expectValue(editor.getByLabel('Password', { exact: true }), memorable);
      await editor.getByLabel('Title').fill('Memorable login');
      await editor.getByRole('button', { name: 'Save', exact: true }).click();
      await toast('Item added');
      const saved = await waitFor(() => entryTitled('Memorable login'));
      assert.equal(saved.item.fields.password, memorable);
      assert.deepEqual(page.problems, []);
    });

    test('the item view opens the editor: "Change it" on a weak password, Duplicate from More actions', async () => {
      const vaults = await mustCallCore(page, 'vaults', { since: 0 });
      const primary = vaults.upserts.map((u) => u.value).find((v) => v.isPrimary);
      const blank = await mustCallCore(page, 'blankItem', { type: 'login' });
      await mustCallCore(page, 'saveItem', { vaultId: primary.id, item: { ...blank, title: 'Forum', fields: { username: 'eve', password: 'password1' } } });
      await page.getByRole('button', { name: 'All items' }).first().click();
      await page.getByTestId('list-row').filter({ hasText: 'Forum' }).first().click();
      await page.getByRole('heading', { name: 'Forum', exact: true }).waitFor();

      const bar = page.getByTestId('weak-bar');
      await bar.getByRole('button', { name: 'Change it' }).click();
      const edit = dialog('Edit item');
      await edit.getByRole('heading', { name: 'Edit login' }).waitFor();
      await edit.getByLabel('Password', { exact: true }).fill('Vr8#pelican-Orbit-quartz-41');
      await edit.getByRole('button', { name: 'Save', exact: true }).click();
      await toast('Saved');
      await bar.waitFor({ state: 'detached' });
      const forum = await entryTitled('Forum');
      assert.equal(forum.item.pwHistory.length, 1);

      await page.getByRole('button', { name: 'More actions' }).click();
      await page.getByRole('menuitem', { name: 'Duplicate' }).click();
      const copy = dialog('Duplicate Login');
      await copy.getByRole('heading', { name: 'Duplicate login' }).waitFor();
      await expectValue(copy.getByLabel('Title'), 'Forum (copy)');
      await copy.getByRole('button', { name: 'Save', exact: true }).click();
      await toast('Item added');
      await page.getByRole('heading', { name: 'Forum (copy)', exact: true }).waitFor();
      const copied = await waitFor(() => entryTitled('Forum (copy)'));
      assert.notEqual(copied.id, forum.id);
      assert.equal(copied.item.fields.password, 'Vr8#pelican-Orbit-quartz-41');
      assert.deepEqual(copied.item.pwHistory, []);
      assert.deepEqual(page.problems, []);
    });
  },
);
