// The extension's service worker: holds no vault and no secret at rest. It keeps the pairing's id
// and key (in the profile's extension storage), relays the content scripts' requests to the
// desktop app through the native messaging host, and remembers a submitted sign-in for a few
// minutes so the next page can offer to save it. The page a request is answered for is always
// the browser's own account of the sending frame (`sender.url`), never what the page claims.
import { nativeHost, type Answer, type Request, type SaveOffer } from './protocol';

interface Pairing {
  pairingId: string;
  key: string;
}

interface Submitted {
  url: string;
  username: string;
  password: string;
  offer: SaveOffer;
  at: number;
}

const offerLifetimeMs = 3 * 60 * 1000;
// The vault's "openFill" and the tab its link opened arrive separately, close together.
const openFillWindowMs = 5000;
let openFill: { itemId: string; at: number } | null = null;
let lastCreatedTab: { id: number; at: number } | null = null;
chrome.tabs.onCreated.addListener((tab) => {
  if (tab.id !== undefined) lastCreatedTab = { id: tab.id, at: Date.now() };
});
const submitted = new Map<number, Submitted>();

let port: chrome.runtime.Port | null = null;
const waiting: Array<(answer: Answer) => void> = [];

function noApp(): Answer {
  return { ok: false, code: 'no_app', error: 'Zentrovale Vault is not running. Open it to fill from your vault.' };
}

function connect(): chrome.runtime.Port {
  if (port) return port;
  const opened = chrome.runtime.connectNative(nativeHost);
  opened.onMessage.addListener((message) => waiting.shift()?.(message as Answer));
  opened.onDisconnect.addListener(() => {
    if (port === opened) port = null;
    for (const resolve of waiting.splice(0)) resolve(noApp());
  });
  port = opened;
  return opened;
}

// The host answers its messages in order, so answers pair with the queue of waiting requests.
function send(message: Record<string, unknown>): Promise<Answer> {
  return new Promise((resolve) => {
    waiting.push(resolve);
    try {
      connect().postMessage(message);
    } catch {
      port = null;
      waiting.splice(waiting.indexOf(resolve), 1);
      resolve(noApp());
    }
  });
}

function encode(bytes: Uint8Array, alphabet: 'hex' | 'base64url'): string {
  if (alphabet === 'hex') return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return btoa(String.fromCharCode(...bytes)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

let pairingLoad: Promise<Pairing> | null = null;
function pairing(): Promise<Pairing> {
  pairingLoad ??= (async () => {
    const stored = (await chrome.storage.local.get('pairing')).pairing as Pairing | undefined;
    if (stored && typeof stored.pairingId === 'string' && typeof stored.key === 'string') return stored;
    const fresh = {
      pairingId: encode(crypto.getRandomValues(new Uint8Array(16)), 'hex'),
      key: encode(crypto.getRandomValues(new Uint8Array(32)), 'base64url'),
    };
    await chrome.storage.local.set({ pairing: fresh });
    return fresh;
  })();
  return pairingLoad;
}

// How the app's prompt names this browser.
function browserName(): string {
  if (/Firefox\//.test(navigator.userAgent)) return 'Firefox';
  const brands = (navigator as Navigator & { userAgentData?: { brands: Array<{ brand: string }> } }).userAgentData?.brands ?? [];
  const known = ['Google Chrome', 'Microsoft Edge', 'Brave', 'Opera', 'Vivaldi'];
  return brands.map((b) => b.brand).find((b) => known.includes(b)) ?? 'Chromium';
}

// One message to the app with the pairing's credentials; an unpaired browser asks to be paired
// and answers with the code the app's prompt shows.
async function ask(op: string, members: Record<string, unknown> = {}, { mayPair = true } = {}): Promise<Answer> {
  const { pairingId, key } = await pairing();
  const answer = await send({ ...members, op, pairingId, key });
  if (answer.code !== 'unpaired' || !mayPair) return answer;
  const paired = await send({ op: 'pair', pairingId, key, browser: browserName() });
  return paired.ok ? send({ ...members, op, pairingId, key }) : paired;
}

async function handle(request: Request, sender: chrome.runtime.MessageSender): Promise<unknown> {
  const url = sender.url ?? '';
  const tabId = sender.tab?.id;
  switch (request.type) {
    case 'status':
      return ask('status');
    case 'matches':
      return ask('matches', { url });
    case 'fill':
      return ask('fill', { url, itemId: request.itemId });
    case 'generate':
      return ask('generate');
    case 'submitted': {
      const answer = await ask('saveOffer', { url, username: request.username, password: request.password });
      const offer = answer as Answer & SaveOffer;
      if (!answer.ok || offer.offer === 'none' || tabId === undefined) return { ok: true, offer: 'none' };
      const kept: SaveOffer = { offer: offer.offer, itemId: offer.itemId, title: offer.title, vaults: offer.vaults };
      submitted.set(tabId, { url, username: request.username, password: request.password, offer: kept, at: Date.now() });
      return { ok: true, ...kept };
    }
    case 'pendingOffer': {
      const kept = tabId === undefined ? undefined : submitted.get(tabId);
      if (!kept || sender.frameId !== 0 || Date.now() - kept.at > offerLifetimeMs) return { ok: true, offer: 'none' };
      // The next page may be another site's: it learns the offer's site name, not the username.
      return { ok: true, ...kept.offer };
    }
    case 'answerOffer': {
      const kept = tabId === undefined ? undefined : submitted.get(tabId);
      if (tabId !== undefined) submitted.delete(tabId);
      if (!kept || !request.save || sender.frameId !== 0) return { ok: true, action: 'none' };
      return ask('save', {
        url: kept.url,
        username: kept.username,
        password: kept.password,
        title: kept.offer.title,
        itemId: kept.offer.offer === 'update' ? kept.offer.itemId : undefined,
        vaultId: request.vaultId,
      });
    }
    case 'showApp':
      return ask('showApp');
    case 'vaultPage':
      // Merely visiting a page never raises the app's pairing prompt.
      return sender.frameId === 0 ? ask('vaultPage', { url }, { mayPair: false }) : { ok: true, vault: false };
    case 'openFill': {
      const page = await ask('vaultPage', { url }, { mayPair: false });
      if (page.ok && page.vault === true && sender.frameId === 0) openFill = { itemId: request.itemId, at: Date.now() };
      return { ok: true };
    }
    case 'openedFill': {
      // Only the tab the vault's link opened, once, shortly after the click.
      const wanted = openFill;
      const opened = lastCreatedTab;
      if (!wanted || !opened || sender.frameId !== 0 || opened.id !== tabId) return { ok: false, code: 'none' };
      if (Math.abs(opened.at - wanted.at) > openFillWindowMs || Date.now() - wanted.at > 60000) return { ok: false, code: 'none' };
      openFill = null;
      return ask('fill', { url, itemId: wanted.itemId });
    }
  }
  return { ok: false, code: 'bad_request', error: 'Unknown request.' };
}

chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
  void handle(message as Request, sender).then(sendResponse, () => sendResponse(noApp()));
  return true;
});
