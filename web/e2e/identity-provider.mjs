// A real OpenID Connect provider for the end-to-end tests: oidc-provider on loopback with its own
// RSA signing key and one confidential client. Its development login page takes any login; the
// login text is the person's e-mail, optionally with "#alias" for a second identity with the same
// address, and a login starting with "unverified." has an unconfirmed address.
import { generateKeyPairSync } from 'node:crypto';
import { createServer } from 'node:http';
import Provider from 'oidc-provider';

export const clientId = 'vault-web';
export const clientSecret = 'e2e-client-secret-not-a-real-one';

function claimsOf(login) {
  const email = login.split('#')[0].replace(/^unverified\./, '');
  return { sub: login, email, email_verified: !login.startsWith('unverified.'), name: `Person ${email.split('@')[0]}` };
}

// Starts the provider on `port`; `redirectUri` is the service's callback address.
export async function startIdentityProvider({ port, redirectUri }) {
  const issuer = `http://127.0.0.1:${port}`;
  const signing = generateKeyPairSync('rsa', { modulusLength: 2048 }).privateKey.export({ format: 'jwk' });
  const provider = new Provider(issuer, {
    clients: [
      {
        client_id: clientId,
        client_secret: clientSecret,
        redirect_uris: [redirectUri],
        response_types: ['code'],
        grant_types: ['authorization_code'],
        token_endpoint_auth_method: 'client_secret_basic',
      },
    ],
    jwks: { keys: [{ ...signing, kid: 'e2e-rs256', use: 'sig', alg: 'RS256' }] },
    claims: { openid: ['sub'], email: ['email', 'email_verified'], profile: ['name'] },
    // The e-mail and name go into the ID token itself, as the providers organisations use do.
    conformIdTokenClaims: false,
    cookies: { keys: ['e2e-cookie-key'] },
    pkce: { required: () => true },
    async findAccount(_ctx, id) {
      return { accountId: id, claims: async () => claimsOf(id) };
    },
    // No consent page: the vault is this organisation's own application.
    async loadExistingGrant(ctx) {
      const grant = new ctx.oidc.provider.Grant({ clientId: ctx.oidc.client.clientId, accountId: ctx.oidc.session.accountId });
      grant.addOIDCScope('openid email profile');
      await grant.save();
      return grant;
    },
  });
  const server = createServer(provider.callback());
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  return {
    issuer,
    async stop() {
      server.closeAllConnections?.();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

// Signs in at the provider's development login page (the browser is there already).
export async function loginAtProvider(page, login) {
  await page.locator('input[name="login"]').fill(login);
  await page.locator('input[name="password"]').fill('any password');
  await page.locator('button[type="submit"]').click();
}

// Cancels at the provider's login page.
export async function cancelAtProvider(page) {
  await page.getByText('[ Cancel ]').click();
}
