// The SSH agent in the app (browser mode) with OpenSSH's own programs: a key pasted into a new SSH
// key item gets its public key and fingerprint filled in (Generate key makes one), offering it lists it in ssh-add, and each
// signature waits for the app's "Allow … ?" prompt: once, for the session, or denied.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  haveServer,
  haveVault,
  launchBrowser,
  openPage,
  signUpInUi,
  startDevice,
  startReferenceService,
  stopReferenceService,
  waitFor,
  webVault,
} from './harness.mjs';

const haveOpenSsh = spawnSync('sh', ['-c', 'command -v ssh-keygen && command -v ssh-add']).status === 0;

describe(
  'SSH agent',
  {
    skip:
      ((!haveVault || !haveServer) && 'the app and the service must be built') ||
      (webVault && 'the web vault has no SSH agent') ||
      (!haveOpenSsh && 'openssh-client is not installed'),
  },
  () => {
    let service;
    let device;
    let browser;
    let page;
    let runtimeDir;
    let keys;

    const dialog = (name) => page.getByRole('dialog', { name });
    const env = () => ({ ...process.env, SSH_AUTH_SOCK: join(runtimeDir, 'zentrovale', 'ssh-agent.sock') });
    // ssh-keygen -Y sign through the agent; resolves with its exit status once it ends.
    const sign = () =>
      new Promise((resolve) => {
        writeFileSync(join(keys, 'message'), 'a commit');
        rmSync(join(keys, 'message.sig'), { force: true });
        const child = spawn('ssh-keygen', ['-Y', 'sign', '-n', 'git', '-f', join(keys, 'key.pub'), join(keys, 'message')], {
          env: env(),
          stdio: 'ignore',
        });
        child.on('exit', (code) => resolve(code));
      });
    const prompt = () => page.getByTestId('ssh-agent-prompt');

    before(async () => {
      service = await startReferenceService();
      runtimeDir = mkdtempSync(join(tmpdir(), 'zqr-e2e-runtime-'));
      keys = mkdtempSync(join(tmpdir(), 'zqr-e2e-ssh-'));
      device = await startDevice(service, { env: { XDG_RUNTIME_DIR: runtimeDir } });
      browser = await launchBrowser();
      page = await openPage(browser, device);
      await signUpInUi(page, { name: 'Sam Shell', email: 'sam.shell@example.com', password: 'correct horse battery staple 9' });
      execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-C', 'sam@desk', '-f', join(keys, 'key')]);
    });

    after(async () => {
      await browser?.close();
      await device?.stop();
      await stopReferenceService(service);
      for (const dir of [runtimeDir, keys]) if (dir) rmSync(dir, { recursive: true, force: true });
    });

    test('a pasted key gets its details, and offering it lists it in ssh-add', async () => {
      await page.keyboard.press('n');
      await dialog('New item').getByRole('button', { name: 'SSH key', exact: true }).click();
      const editor = dialog('New SSH key');
      await editor.getByLabel('Title').fill('Laptop key');
      await editor.getByLabel('Private key').fill(readFileSync(join(keys, 'key'), 'utf8'));
      const publicLine = readFileSync(join(keys, 'key.pub'), 'utf8').trim();
      await waitFor(async () => (await editor.getByLabel('Public key').inputValue()) === publicLine);
      const fingerprint = execFileSync('ssh-keygen', ['-l', '-f', join(keys, 'key.pub')], { encoding: 'utf8' }).split(' ')[1];
      assert.equal(await editor.getByLabel('Fingerprint').inputValue(), fingerprint);
      await editor.getByTestId('ssh-agent-offer').check();
      await editor.getByRole('button', { name: 'Save', exact: true }).click();
      rmSync(join(keys, 'key'));  // the vault alone holds the private key now

      const listed = await waitFor(() => {
        const out = spawnSync('ssh-add', ['-L'], { env: env(), encoding: 'utf8' });
        return out.status === 0 && out.stdout;
      });
      assert.equal(listed, `${publicLine.split(' ').slice(0, 2).join(' ')} Laptop key\n`);
    });

    test('a key protected by a passphrase is opened once and kept without it', async () => {
      execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', 'phrase 1', '-C', 'locked', '-f', join(keys, 'locked')]);
      await page.keyboard.press('n');
      await dialog('New item').getByRole('button', { name: 'SSH key', exact: true }).click();
      const editor = dialog('New SSH key');
      await editor.getByLabel('Title').fill('Locked key');
      await editor.getByLabel('Private key').fill(readFileSync(join(keys, 'locked'), 'utf8'));
      await editor.getByTestId('ssh-key-note').filter({ hasText: 'protected by a passphrase' }).waitFor();
      await editor.getByLabel('Key passphrase').fill('phrase 1');
      await editor.getByRole('button', { name: 'Open key' }).click();
      const publicLine = readFileSync(join(keys, 'locked.pub'), 'utf8').trim();
      await waitFor(async () => (await editor.getByLabel('Public key').inputValue()) === publicLine);
      const stored = await editor.getByLabel('Private key').inputValue();
      assert.notEqual(stored, readFileSync(join(keys, 'locked'), 'utf8'));
      await editor.getByRole('button', { name: 'Cancel', exact: true }).click();
    });

    test('Generate key fills a new Ed25519 key and its details', async () => {
      await page.keyboard.press('n');
      await dialog('New item').getByRole('button', { name: 'SSH key', exact: true }).click();
      const editor = dialog('New SSH key');
      await editor.getByLabel('Title').fill('Made here');
      await editor.getByRole('button', { name: 'Generate key' }).click();
      await waitFor(async () => (await editor.getByLabel('Private key').inputValue()).includes('BEGIN OPENSSH PRIVATE KEY'));
      assert.match(await editor.getByLabel('Public key').inputValue(), /^ssh-ed25519 AAAA\S+ Made here$/);
      assert.match(await editor.getByLabel('Fingerprint').inputValue(), /^SHA256:/);
      assert.equal(await editor.getByLabel('Key type', { exact: true }).inputValue(), 'ed25519');
      await editor.getByRole('button', { name: 'Cancel', exact: true }).click();
    });

    test('each signature asks first: allowed once, denied, or allowed for the session', async () => {
      const expected = /^Allow ssh-keygen to use “Laptop key” for SHA256:\S+\?$/;
      let signing = sign();
      await prompt().waitFor();
      assert.match(await prompt().textContent(), expected);
      await page.getByRole('button', { name: 'Allow once' }).click();
      assert.equal(await signing, 0);

      signing = sign();
      await prompt().waitFor();
      await page.getByRole('button', { name: 'Deny' }).click();
      assert.notEqual(await signing, 0);

      signing = sign();
      await prompt().waitFor();
      await page.getByRole('button', { name: 'Allow for this session' }).click();
      assert.equal(await signing, 0);
      assert.equal(await sign(), 0);  // no prompt this time
      assert.equal(await prompt().count(), 0);
    });
  },
);
