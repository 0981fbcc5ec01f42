// The browser architecture's way of opening a vault's items, for the client benchmark's
// side-by-side figure: libsodium-wrappers (libsodium compiled to WebAssembly) decrypts each
// envelope with the same associated data as the native core, JSON.parse reads it and the item
// is normalised by the same rules. Usage: node open_items.mjs FILE [rounds]
// FILE: {"key": base64 vault key, "items": [{"id", "keyVersion", "encDetails": {v, n, c}}]}.
// Prints {"items": N, "nsPerItem": the best round's CPU time per item}.
import { readFileSync } from 'node:fs';
import sodium from 'libsodium-wrappers';

const ITEM_TYPES = new Set(['login', 'password', 'note', 'card', 'identity', 'bank', 'server', 'database',
  'wifi', 'license', 'passport', 'driver', 'ssh', 'api', 'crypto', 'membership', 'custom']);

const numberOf = (v) => (typeof v === 'number' && Number.isFinite(v) ? Math.trunc(v) : undefined);
const takeText = (v) => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : undefined);
const truthy = (v) => Boolean(v) && !(typeof v === 'number' && Number.isNaN(v));
const textArray = (v) => (Array.isArray(v) ? v.map(takeText).filter((t) => t !== undefined) : []);

function normalizeFields(v) {
  const out = {};
  if (!v || typeof v !== 'object' || Array.isArray(v)) return out;
  for (const [key, value] of Object.entries(v)) {
    const text = takeText(value);
    if (text) out[key] = text;
  }
  return out;
}

function normalizeItem(raw) {
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) raw = {};
  const created = numberOf(raw.created) ?? 0;
  const pwChanged = numberOf(raw.pwChanged) ?? 0;
  const out = {
    id: typeof raw.id === 'string' ? raw.id : '',
    type: ITEM_TYPES.has(raw.type) ? raw.type : 'note',
    title: takeText(raw.title) ?? '',
    fields: normalizeFields(raw.fields),
    urls: textArray(raw.urls),
    custom: Array.isArray(raw.custom)
      ? raw.custom.filter((e) => e && typeof e === 'object').map((e) => {
        const cf = { label: takeText(e.label) ?? '', type: typeof e.type === 'string' ? e.type : 'text',
          value: takeText(e.value) ?? '' };
        if (truthy(e.tpl)) cf.tpl = true;
        return cf;
      })
      : [],
    tags: textArray(raw.tags),
    notes: takeText(raw.notes) ?? '',
    fav: truthy(raw.fav),
    archived: truthy(raw.archived),
    trashed: numberOf(raw.trashed) ?? null,
    pwHistory: Array.isArray(raw.pwHistory)
      ? raw.pwHistory.filter((e) => takeText(e?.v) !== undefined).map((e) => ({ v: takeText(e.v), t: numberOf(e.t) ?? 0 }))
      : [],
    created,
    updated: numberOf(raw.updated) ?? 0,
    pwChanged: pwChanged !== 0 ? pwChanged : created,
    editedBy: takeText(raw.editedBy) ?? '',
    files: Array.isArray(raw.files) ? raw.files : [],
  };
  if (truthy(raw.exactHost)) out.exactHost = true;
  return out;
}

await sodium.ready;
const input = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const rounds = Number(process.argv[3] ?? 3);
const key = sodium.from_base64(input.key, sodium.base64_variants.ORIGINAL);
let best = Infinity;
let opened = 0;
for (let round = 0; round < rounds; ++round) {
  const started = process.cpuUsage();
  const items = [];
  for (const record of input.items) {
    const env = record.encDetails;
    const ad = sodium.from_string(`zqr|item:${record.id}:details|${record.keyVersion}`);
    const plain = sodium.crypto_aead_xchacha20poly1305_ietf_decrypt(null,
      sodium.from_base64(env.c, sodium.base64_variants.ORIGINAL), ad,
      sodium.from_base64(env.n, sodium.base64_variants.ORIGINAL), key);
    const raw = JSON.parse(sodium.to_string(plain));
    raw.id = record.id;
    items.push(normalizeItem(raw));
  }
  const used = process.cpuUsage(started);
  best = Math.min(best, (used.user + used.system) * 1000);
  opened = items.length;
}
console.log(JSON.stringify({ items: opened, nsPerItem: best / input.items.length }));
