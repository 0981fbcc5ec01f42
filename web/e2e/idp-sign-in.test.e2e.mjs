// Sign-in through an identity provider, end to end: Chromium drives browser mode against the
// reference service, which signs people in through a real OpenID Connect provider (oidc-provider)
// on loopback. Creating an account through the provider, a later sign-in through it that unlocks
// the account, and each failure from its cause.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  expectAttribute,
  expectText,
  expectValue,
  freePort,
  haveServer,
  haveVault,
  launchBrowser,
  openPage,
  startDevice,
  startReferenceService,
  stopReferenceService,
} from './harness.mjs';
import { cancelAtProvider, clientId, clientSecret, loginAtProvider, startIdentityProvider } from './identity-provider.mjs';

describe('sign-in through an identity provider', { skip: (!haveVault || !haveServer) && 'zentrovale-vault and the reference service must be built' }, () => {
  let provider;
  let service;
  let device;
  let browser;
  let page;
  const password = 'harbor lantern quietly sixteen';

  before(async () => {
    const servicePort = await freePort();
    const serviceOrigin = `http://127.0.0.1:${servicePort}`;
    provider = await startIdentityProvider({ port: await freePort(), redirectUri: `${serviceOrigin}/api/v1/idp/callback` });
    // The device is made first: its address is where the service may send a browser back to.
    device = await startDevice({ origin: serviceOrigin });
    service = await startReferenceService({
      port: servicePort,
      args: ['--origin', serviceOrigin, '--idp-issuer', provider.issuer, '--idp-client-id', clientId, '--idp-app', `${new URL(device.address).origin}/`],
      env: { ZENTROVALE_IDP_CLIENT_SECRET: clientSecret },
    });
    browser = await launchBrowser();
    page = await openPage(browser, device);
  });

  after(async () => {
    await browser?.close();
    await device?.stop();
    await stopReferenceService(service);
    await provider?.stop();
  });

  const badToast = (text) => page.locator('.toast.bad', { hasText: text }).first().waitFor({ timeout: 20000 });
  const shell = () => page.getByTestId('wide-shell').or(page.getByTestId('narrow-shell')).waitFor({ timeout: 30000 });
  // The address the service sends the browser back to (the page drops its hash at once).
  const nextReturn = () =>
    page.waitForResponse((r) => r.url().includes('/api/v1/idp/callback')).then((r) => r.headers().location);
  // Back to the app's first screen with a fresh provider session.
  async function freshStart() {
    await page.context().clearCookies();
    await page.goto(new URL(device.address).origin + '/');
  }

  test('an account is created through the provider, and a later sign-in through it unlocks it', async () => {
    await page.getByRole('heading', { name: 'Sign in' }).waitFor();
    const back = nextReturn();
    await page.getByTestId('idp-start').click();
    await loginAtProvider(page, 'ann@example.test');
    assert.match(await back, /#idp=[A-Za-z0-9_-]{43}&email=ann%40example.test&name=Person%20ann&account=0$/);

    await page.getByRole('heading', { name: 'Create your account' }).waitFor();
    await page.getByText('Signed in to your Zentrovale account as ann@example.test. There’s no Vault account for it yet').waitFor();
    await expectValue(page.getByLabel('Email', { exact: true }), 'ann@example.test');
    await expectAttribute(page.getByLabel('Email', { exact: true }), 'readonly', '');
    await expectValue(page.getByLabel('Your name'), 'Person ann');
    assert.equal(new URL(page.url()).hash, '');
    await page.getByLabel('Master password', { exact: true }).fill(password);
    await page.getByLabel('Confirm master password').fill(password);
    await page.getByRole('button', { name: 'Create account' }).click();
    await page.getByRole('dialog', { name: 'Save your Recovery Kit' }).waitFor({ timeout: 30000 });
    await page.keyboard.press('Escape');
    await shell();

    await page.getByTestId('lock').click();
    await page.getByRole('heading', { name: 'Unlock your vault' }).waitFor();
    // Still signed in at the provider: it answers at once, so the wait starts before the click.
    const answered = nextReturn();
    await page.getByTestId('idp-start').click();
    const returned = await answered;
    assert.match(returned, /account=1$/);
    await page.getByTestId('idp-banner').waitFor();
    await expectText(page.getByTestId('idp-banner'), 'Signed in to your Zentrovale account as ann@example.test.');
    await page.getByLabel('Master password').fill(password);
    await page.getByRole('button', { name: 'Unlock' }).click();
    await shell();

    // The ticket worked once: the same return address again is refused at unlock.
    await page.getByTestId('lock').click();
    await page.getByRole('heading', { name: 'Unlock your vault' }).waitFor();
    await page.goto('about:blank');
    await page.goto(returned);
    await page.getByTestId('idp-banner').waitFor();
    await page.getByLabel('Master password').fill(password);
    await page.getByRole('button', { name: 'Unlock' }).click();
    await badToast('That sign-in took too long. Try again.');
  });

  test('each failure at the provider shows its message', async () => {
    await freshStart();
    await page.getByTestId('idp-start').click();
    await cancelAtProvider(page);
    await badToast('Zentrovale account sign-in was cancelled.');

    await freshStart();
    await page.getByTestId('idp-start').click();
    await loginAtProvider(page, 'unverified.bo@example.test');
    await badToast('Verify your email with your Zentrovale account first, then try again.');

    // Another identity of the provider with the address of the account linked above.
    await freshStart();
    await page.getByTestId('idp-start').click();
    await loginAtProvider(page, 'ann@example.test#second');
    await badToast('The Vault account for this email is linked to a different Zentrovale account.');
    await page.getByRole('heading', { name: 'Unlock your vault' }).waitFor();
  });
});
