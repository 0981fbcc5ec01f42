// The web vault's service worker (scope /app/): keeps the page, its scripts and the core module
// on the device, so /app/ opens while the service cannot be reached and the core unlocks from the
// encrypted replica it keeps in IndexedDB. Build assets are named by their content and served
// from here first; the page and the core module (fixed names) come from the service first, so a
// new build takes effect on the next load, and from here only when the service does not answer.
// The service's API is never touched: its requests pass by as if there were no worker.
const CACHE = 'zqr-app-1';
const PAGE = '/app/';
const CORE = ['/app/core/core-worker.js', '/app/core/zqr-core.js', '/app/core/zqr-core.wasm'];
// How long the page waits for the service before a kept copy is used instead.
const NETWORK_WAIT_MS = 3000;

// "/assets/…" files a page or a style sheet names (fonts: the WOFF2 files, which every browser
// with service workers reads).
function assetsIn(text, fonts) {
  const found = new Set();
  const pattern = fonts ? /url\((['"]?)(\/assets\/[^'")]+\.woff2)\1\)/g : /(?:src|href)="(\/assets\/[^"]+)"/g;
  for (const m of text.matchAll(pattern)) found.add(fonts ? m[2] : m[1]);
  return found;
}

async function keep(cache, path) {
  let answer = await cache.match(path);
  if (answer) return answer;
  answer = await fetch(path);
  if (!answer.ok) return null;
  await cache.put(path, answer.clone());
  return answer;
}

// Keeps the page `page` (a fresh answer from the service) with everything it needs, and drops
// the assets of earlier builds.
async function keepBuild(page) {
  const cache = await caches.open(CACHE);
  const html = await page.clone().text();
  await cache.put(PAGE, page);
  const needed = assetsIn(html, false);
  for (const path of [...needed]) {
    const answer = await keep(cache, path);
    if (answer && path.endsWith('.css')) {
      for (const font of assetsIn(await answer.clone().text(), true)) {
        needed.add(font);
        await keep(cache, font);
      }
    }
  }
  await Promise.all(
    CORE.map(async (path) => {
      const answer = await fetch(path, { cache: 'no-cache' });
      if (answer.ok) await cache.put(path, answer);
    }),
  );
  for (const request of await cache.keys()) {
    const path = new URL(request.url).pathname;
    if (path.startsWith('/assets/') && !needed.has(path)) await cache.delete(request);
  }
}

// The service's answer, or after NETWORK_WAIT_MS (or a failure) the kept one when there is one;
// a late answer still refreshes what is kept.
async function networkFirst(event, key, onFresh) {
  let refreshed = Promise.resolve();
  const fromNetwork = fetch(event.request).then((answer) => {
    if (answer.ok && answer.type === 'basic') {
      // Copied now: once the page reads the answer, it can no longer be copied.
      const copy = answer.clone();
      refreshed = caches.open(CACHE).then((cache) => onFresh(copy, cache)).catch(() => {});
    }
    return answer;
  });
  event.waitUntil(fromNetwork.then(() => refreshed, () => {}));
  const kept = caches.open(CACHE).then((cache) => cache.match(key));
  const late = new Promise((resolve) => setTimeout(resolve, NETWORK_WAIT_MS));
  try {
    const first = await Promise.race([fromNetwork, late]);
    if (first) return first;
  } catch {
    // no answer: the kept copy below
  }
  return (await kept) ?? fromNetwork;
}

async function pageFirst(event) {
  return networkFirst(event, PAGE, async (answer, cache) => {
    if (!(answer.headers.get('Content-Type') ?? '').startsWith('text/html')) return;
    const before = await cache.match(PAGE);
    const text = await answer.clone().text();
    if (before && (await before.text()) === text) return;
    await keepBuild(answer);
  });
}

async function cacheFirst(request) {
  const cache = await caches.open(CACHE);
  const kept = await cache.match(request);
  if (kept) return kept;
  const answer = await fetch(request);
  if (answer.ok && answer.type === 'basic') await cache.put(request, answer.clone());
  return answer;
}

self.addEventListener('install', (event) => {
  event.waitUntil(
    fetch(PAGE, { cache: 'no-cache' })
      .then((page) => (page.ok ? keepBuild(page) : undefined))
      .catch(() => {})
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) => Promise.all(names.filter((n) => n.startsWith('zqr-app-') && n !== CACHE).map((n) => caches.delete(n))))
      .then(() => self.clients.claim()),
  );
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin) return;
  const path = url.pathname;
  if (path === '/api' || path.startsWith('/api/')) return;
  if (request.mode === 'navigate') {
    if (path.startsWith('/app/')) event.respondWith(pageFirst(event));
  } else if (path.startsWith('/assets/')) {
    event.respondWith(cacheFirst(request));
  } else if (CORE.includes(path)) {
    event.respondWith(networkFirst(event, path, (answer, cache) => cache.put(path, answer)));
  }
});
