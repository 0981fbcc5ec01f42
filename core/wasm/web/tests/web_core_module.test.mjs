// The web vault's module as its worker uses it, under Node: start, commands answered by id, the
// dispatcher's own errors, and the device store's copies and write-back (local storage's keys,
// and the files the worker keeps in IndexedDB). Against a real service
// the module runs in the web vault's end-to-end tests.
// Usage: node --test web_core_module.test.mjs   (ZQR_WEB_CORE_DIR: the folder with zqr-core.js)
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { test } from 'node:test';

const dir = process.env.ZQR_WEB_CORE_DIR;
const createCore = createRequire(import.meta.url)(join(dir, 'zqr-core.js'));

async function startCore(store = {}, files = {}) {
  const posted = [];
  const written = [];
  const filesWritten = [];
  const module = await createCore({
    wasmBinary: readFileSync(join(dir, 'zqr-core.wasm')),
    zqrStoreInitial: store,
    zqrStoreChanged: (key, value) => written.push([key, value]),
    zqrFilesInitial: files,
    zqrFilesChanged: (name, text) => filesWritten.push([name, text]),
    zqrPost: (message) => posted.push(message),
  });
  const answer = (id) => {
    const deadline = Date.now() + 10000;
    return new Promise((resolve, reject) => {
      const look = () => {
        const found = posted.find((m) => m.type === 'result' && m.id === id);
        if (found) return resolve(found);
        if (Date.now() > deadline) return reject(new Error(`no answer to ${id}`));
        setTimeout(look, 5);
      };
      look();
    });
  };
  return { module, posted, written, filesWritten, answer };
}

test('commands are answered by id with results and error objects', async () => {
  const { module, answer } = await startCore();
  assert.equal(module.zqrStart({ apiBase: 'http://127.0.0.1:9/api', deviceName: 'Zentrovale Vault for Linux', platform: 'linux' }), true);
  module.zqrInvoke(7, 'version', {});
  module.zqrInvoke(8, 'no such command', {});
  module.zqrInvoke(9, 'signIn', { email: 'ann@example.com' });
  assert.equal((await answer(7)).value.product, 'Zentrovale Vault');
  const unknown = await answer(8);
  assert.equal(unknown.ok, false);
  assert.equal(unknown.value.code, 'unknown_command');
  assert.equal((await answer(9)).value.code, 'bad_arguments');
});

test('a start without a service address is refused, and commands then say the core has not started', async () => {
  const { module, answer } = await startCore();
  assert.equal(module.zqrStart({ deviceName: 'x' }), false);
  module.zqrInvoke(1, 'version', {});
  assert.deepEqual((await answer(1)).value.code, 'core_not_started');
});

test('the device record is made once, written back to the page, and read from the page’s copy', async () => {
  const first = await startCore();
  first.module.zqrStart({ apiBase: 'http://127.0.0.1:9/api' });
  first.module.zqrInvoke(1, 'state', {});
  await first.answer(1);
  const device = first.written.find(([key]) => key === 'zqr.device');
  assert.ok(device, JSON.stringify(first.written));
  assert.match(JSON.parse(device[1]).id, /^[0-9a-f-]{36}$/);

  // A later start with that entry in local storage keeps the device.
  const second = await startCore({ 'zqr.device': device[1] });
  second.module.zqrStart({ apiBase: 'http://127.0.0.1:9/api' });
  second.module.zqrInvoke(1, 'state', {});
  await second.answer(1);
  assert.deepEqual(second.written.filter(([key]) => key === 'zqr.device'), []);
});

test('the replica the worker read from IndexedDB is the core’s file: removing the account removes it there', async () => {
  const accountId = '0190c6a2-aaaa-7bbb-8ccc-000000000001';
  const account = { accountId, email: 'ann@example.com', name: 'Ann', accountKey: 'ZQ1-X', plan: 'individual' };
  const { module, written, filesWritten, answer } = await startCore(
    { 'zqr.accounts': JSON.stringify([account]) },
    { [`replica-${accountId}.json`]: '{"format":1}\n', 'replica-someone-else.json': '{"format":1}\n' },
  );
  module.zqrStart({ apiBase: 'http://127.0.0.1:9/api' });
  module.zqrInvoke(1, 'forgetAccount', { accountId });
  assert.equal((await answer(1)).ok, true);
  assert.deepEqual(filesWritten, [[`replica-${accountId}.json`, null]]);
  // Nothing of the replica goes to local storage.
  assert.deepEqual(written.filter(([key]) => key.startsWith('zqr.file:')), []);
});
