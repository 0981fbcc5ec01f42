// Offline use in browser mode: Chromium drives zentrovale-vault --serve while the reference
// service is stopped and started again on the same address. The vault opens from the device's
// encrypted replica with the "Offline" state, an edit made then waits, and it lands (merged with
// an edit made meanwhile on another device) once the service is back. In the web vault's run the
// stopped service takes the page away too: /app/ comes from the service worker's copy, and the
// replica from the origin's IndexedDB.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  callCore,
  freePort,
  haveServer,
  haveVault,
  launchBrowser,
  mustCallCore,
  newestCode,
  openPage,
  startDevice,
  startReferenceService,
  stopProgram,
  stopReferenceService,
  unlockInUi,
  waitFor,
  webVault,
} from './harness.mjs';

const password = 'offline lantern quietly seven';

// The replica as the device keeps it: the data folder's file, or the web vault's IndexedDB entry
// (opened with the worker's layout, so opening it first makes it as the worker would).
async function replicaText(device, page) {
  if (!webVault) {
    const folder = join(device.dataHome, 'zentrovale');
    const name = readdirSync(folder).find((f) => f.startsWith('replica-'));
    return name ? readFileSync(join(folder, name), 'utf8') : '';
  }
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        const open = indexedDB.open('zqr', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('files');
        open.onerror = () => resolve('');
        open.onsuccess = () => {
          const all = open.result.transaction('files').objectStore('files').getAll();
          all.onsuccess = () => {
            open.result.close();
            resolve(all.result.join('\n'));
          };
        };
      }),
  );
}

// The web vault's page and core module are kept by its service worker (so /app/ opens with the
// service stopped); browser mode's page comes from the device's own program.
async function pageKeptForOffline(page) {
  if (!webVault) return true;
  return page.evaluate(async () => {
    const registration = await navigator.serviceWorker.ready;
    if (!registration.active) return false;
    for (const path of ['/app/', '/app/core/core-worker.js', '/app/core/zqr-core.js', '/app/core/zqr-core.wasm'])
      if (!(await caches.match(path))) return false;
    return true;
  });
}

describe(
  'offline use',
  { skip: (!haveServer || (!webVault && !haveVault)) && 'zentrovale-vault and the reference service must be built' },
  () => {
    let service;
    let port;
    let device;
    let other;
    let browser;
    let page;
    let otherPage;

    before(async () => {
      port = await freePort();
      service = await startReferenceService({ port });
      device = await startDevice(service);
      other = await startDevice(service);
      browser = await launchBrowser();
      page = await openPage(browser, device);
      await page.getByRole('heading', { name: 'Sign in' }).waitFor();
    });

    after(async () => {
      await browser?.close();
      await device?.stop();
      await other?.stop();
      await stopReferenceService(service);
    });

    test('unlock, read and edit with the service stopped; the edit lands when it is back', async () => {
      const { accountKey } = await mustCallCore(page, 'signUp', { name: 'Ola', email: 'ola@example.com', password });
      const vaults = await mustCallCore(page, 'vaults', { since: 0 });
      const primary = vaults.upserts.map((u) => u.value).find((v) => v.isPrimary);
      const blank = await mustCallCore(page, 'blankItem', { type: 'login' });
      const saved = await mustCallCore(page, 'saveItem', {
        vaultId: primary.id,
        item: { ...blank, title: 'Boathouse', fields: { ...blank.fields, username: 'ola', password: 'oars-and-rope-9' } },
      });
      await waitFor(async () => (await replicaText(device, page)).includes(saved.item.id));
      for (const plain of ['Boathouse', 'oars-and-rope-9', password])
        assert.ok(!(await replicaText(device, page)).includes(plain), `${plain} is readable`);
      await waitFor(() => pageKeptForOffline(page), { timeoutMs: 20000 });

      // Another device of the same account changes the password meanwhile.
      otherPage = await openPage(browser, other);
      await otherPage.getByRole('heading', { name: 'Sign in' }).waitFor();
      const first = await callCore(otherPage, 'signIn', { email: 'ola@example.com', password, accountKey });
      assert.equal(first.value?.name, 'NeedsDeviceCode');
      const code = await waitFor(() => newestCode(join(service.data, 'outbox'), 'ola@example.com'));
      await mustCallCore(otherPage, 'finish', { pendingId: first.value.pendingId, code });
      await mustCallCore(page, 'lock');
      const theirs = (await mustCallCore(otherPage, 'items', { since: 0 })).upserts.find((u) => u.id === saved.item.id).value;
      await mustCallCore(otherPage, 'saveItem', {
        vaultId: primary.id,
        item: { ...theirs.item, fields: { ...theirs.item.fields, password: 'changed-elsewhere-3' } },
        baseRevision: theirs.revision,
      });

      await stopProgram(service);
      await page.reload();
      // A wrong password is refused offline too.
      await page.getByRole('heading', { name: 'Unlock your vault' }).waitFor();
      await page.getByLabel('Master password').fill('not the password');
      await page.getByRole('button', { name: 'Unlock' }).click();
      await page.getByText('isn’t right').first().waitFor({ timeout: 30000 });

      await page.getByLabel('Master password').fill(password);
      await page.getByRole('button', { name: 'Unlock' }).click();
      await page.getByTestId('wide-shell').waitFor({ timeout: 30000 });
      await page.getByTestId('offline-banner').getByText(/Offline · Last synced/).waitFor();
      await page.getByTestId('list-row').filter({ hasText: 'Boathouse' }).first().waitFor();

      const mine = (await mustCallCore(page, 'items', { since: 0 })).upserts.find((u) => u.id === saved.item.id).value;
      assert.equal(mine.item.fields.password, 'oars-and-rope-9');
      await mustCallCore(page, 'saveItem', { vaultId: primary.id, item: { ...mine.item, title: 'Boathouse (lake)' } });
      await page.getByTestId('offline-waiting').getByText('1 change waiting to be sent.').waitFor();

      const stopped = service;
      service = await startReferenceService({ port, data: stopped.data });
      if (stopped.bundle) rmSync(stopped.bundle, { recursive: true, force: true });
      await page.getByTestId('offline-banner').waitFor({ state: 'detached', timeout: 20000 });
      // Both edits are kept: the title from here, the password from the other device.
      await waitFor(
        async () => {
          const all = (await mustCallCore(otherPage, 'items', { since: 0 })).upserts.map((u) => u.value);
          const item = all.find((e) => e.item.title === 'Boathouse (lake)');
          return item?.item.fields.password === 'changed-elsewhere-3';
        },
        { timeoutMs: 20000 },
      );
      assert.deepEqual(page.problems, []);
    });

    test('a replica another tab wrote opens in this tab without a reload', { skip: !webVault && 'only the web vault keeps it per tab' }, async () => {
      const own = await startReferenceService();
      try {
        const device = await startDevice(own);
        const writer = await openPage(browser, device);
        const reader = await openPage(browser, device);
        await writer.getByRole('heading', { name: 'Sign in' }).waitFor();
        await reader.getByRole('heading', { name: 'Sign in' }).waitFor();
        await mustCallCore(reader, 'state');  // its core has read IndexedDB: nothing there yet
        await mustCallCore(writer, 'signUp', { name: 'Ines', email: 'ines@example.com', password });
        const vaults = await mustCallCore(writer, 'vaults', { since: 0 });
        const primary = vaults.upserts.map((u) => u.value).find((v) => v.isPrimary);
        const blank = await mustCallCore(writer, 'blankItem', { type: 'login' });
        const saved = await mustCallCore(writer, 'saveItem', { vaultId: primary.id, item: { ...blank, title: 'Pantry' } });
        await waitFor(async () => (await replicaText(device, writer)).includes(saved.item.id));
        await mustCallCore(writer, 'lock');
        const [account] = await waitFor(async () => {
          const list = await mustCallCore(reader, 'accounts');
          return list.length ? list : null;
        });

        await stopProgram(own);
        await mustCallCore(reader, 'unlock', { accountId: account.accountId, password });
        assert.equal((await mustCallCore(reader, 'state')).offline, true);
        const items = (await mustCallCore(reader, 'items', { since: 0 })).upserts.map((u) => u.value.item.title);
        assert.deepEqual(items, ['Pantry']);
        await writer.close();
        await reader.close();
      } finally {
        await stopReferenceService(own);
      }
    });

    test('a new build takes effect on the next load, and it is the one kept for offline use', { skip: !webVault && 'only the web vault has a service worker' }, async () => {
      const own = await startReferenceService();
      try {
        const fresh = await openPage(browser, await startDevice(own));
        await fresh.getByRole('heading', { name: 'Sign in' }).waitFor();
        await waitFor(() => pageKeptForOffline(fresh), { timeoutMs: 20000 });
        const index = join(own.bundle, 'index.html');
        writeFileSync(index, readFileSync(index, 'utf8').replace('<title>', '<meta name="zqr-build" content="next"><title>'));
        const built = fresh.locator('meta[name="zqr-build"]');
        await fresh.reload();
        await built.waitFor({ state: 'attached' });
        await waitFor(() => fresh.evaluate(async () => (await (await caches.match('/app/'))?.text())?.includes('zqr-build')));

        await stopProgram(own);
        await fresh.reload();
        await fresh.getByRole('heading', { name: 'Sign in' }).waitFor({ timeout: 20000 });
        await built.waitFor({ state: 'attached' });
        assert.deepEqual(fresh.problems, []);
        await fresh.close();
      } finally {
        await stopReferenceService(own);
      }
    });
  },
);
