// Opens a share link's payload in any browser (and in Node): the key comes from the link
// secret in the address fragment and, for a link locked to a recipient, the recipient's
// e-mail; the payload is the envelope the core wrote. Plain JavaScript on libsodium's own
// JavaScript build, so the share page needs no core, and tests run this very file in Node.
const shareInfo = 'zqr/share/v1';
const envelopeVersion = 1;

let ready;
// Loads and starts libsodium once (only pages that open a link load it); every caller shares
// that start.
export function readySodium() {
  ready ??= import('libsodium-wrappers-sumo').then(async (m) => {
    const sodium = m.default ?? m;
    await sodium.ready;
    return sodium;
  });
  return ready;
}

// The e-mail as both sides compare it: trimmed and lower-cased.
export function normaliseEmail(email) {
  return (email ?? '').trim().toLowerCase();
}

// HKDF-SHA-256 (extract, then one block of expand) with a 32-byte output.
function hkdfKey(s, ikm, salt, info) {
  // An empty salt is HMAC with an empty key, which equals 32 zero bytes.
  const extract = s.crypto_auth_hmacsha256_init(salt.length ? salt : new Uint8Array(32));
  s.crypto_auth_hmacsha256_update(extract, ikm);
  const prk = s.crypto_auth_hmacsha256_final(extract);
  const expand = s.crypto_auth_hmacsha256_init(prk);
  s.crypto_auth_hmacsha256_update(expand, new Uint8Array([...s.from_string(info), 1]));
  const okm = s.crypto_auth_hmacsha256_final(expand);
  s.memzero(prk);
  return okm;
}

// The link's key: the 32-byte secret (URL-safe base64 from the fragment) with the
// recipient e-mail, or none, as the salt.
export async function deriveShareKey(secret, email) {
  const s = await readySodium();
  const secretBytes = s.from_base64(secret, s.base64_variants.URLSAFE_NO_PADDING);
  if (secretBytes.length !== 32) throw new Error('The link secret is not 32 bytes.');
  try {
    return hkdfKey(s, secretBytes, s.from_string(normaliseEmail(email)), shareInfo);
  } finally {
    s.memzero(secretBytes);
  }
}

// The shared item in the payload; throws when the secret, the e-mail or the payload is wrong.
export async function openSharePayload(shareId, secret, email, payload) {
  const s = await readySodium();
  if (!payload || payload.v !== envelopeVersion || typeof payload.n !== 'string' || typeof payload.c !== 'string')
    throw new Error('The shared item is damaged.');
  const key = await deriveShareKey(secret, email);
  try {
    const plain = s.crypto_aead_xchacha20poly1305_ietf_decrypt(
      null,
      s.from_base64(payload.c, s.base64_variants.ORIGINAL),
      s.from_string(`zqr|share:${shareId}|1`),
      s.from_base64(payload.n, s.base64_variants.ORIGINAL),
      key,
    );
    const item = JSON.parse(s.to_string(plain));
    s.memzero(plain);
    if (!item || typeof item !== 'object' || Array.isArray(item)) throw new Error('The shared item is damaged.');
    return item;
  } finally {
    s.memzero(key);
  }
}
