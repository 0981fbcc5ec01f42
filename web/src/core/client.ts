// The page's handle on the native core: typed commands and events over whichever transport this
// page runs with.
import { desktopHost } from '../bridge/desktop';
import type { CoreCommandName, CoreCommands, CoreEventName, CoreEvents } from './commands.gen';
import { forwardStorageChanges, hostTransport, httpTransport, workerTransport, type CoreTransport } from './transports';

export class CoreClient {
  constructor(readonly transport: CoreTransport) {}

  invoke<K extends CoreCommandName>(command: K, args: CoreCommands[K]['args']): Promise<CoreCommands[K]['result']> {
    return this.transport.invoke(command, args) as Promise<CoreCommands[K]['result']>;
  }

  on<E extends CoreEventName>(event: E, handler: (payload: CoreEvents[E]) => void): () => void {
    return this.transport.listen(event, handler as (payload: unknown) => void);
  }
}

const tokenKey = 'zqr.serveToken';

// Browser mode prints its address with the per-launch token in the fragment (#token=…) or query;
// take it into session storage and out of the address bar, so it is not bookmarked or shared.
export function takeServeToken(loc: Location = window.location, storage: Storage | undefined = safeSession()): string | null {
  const fromHash = new URLSearchParams(loc.hash.replace(/^#/, '')).get('token');
  const query = new URLSearchParams(loc.search);
  const token = fromHash || query.get('token');
  if (token) {
    try {
      storage?.setItem(tokenKey, token);
    } catch {
      // storage off: the token lives only in this page
    }
    query.delete('token');
    const rest = new URLSearchParams(loc.hash.replace(/^#/, ''));
    rest.delete('token');
    const search = query.toString();
    const hash = rest.toString();
    try {
      window.history.replaceState(null, '', loc.pathname + (search ? `?${search}` : '') + (hash ? `#${hash}` : ''));
    } catch {
      // some embedders forbid it; harmless
    }
    return token;
  }
  try {
    return storage?.getItem(tokenKey) ?? null;
  } catch {
    return null;
  }
}

function safeSession(): Storage | undefined {
  try {
    return window.sessionStorage;
  } catch {
    return undefined;
  }
}

// Where the service serves the web vault, and its core module beside it.
export const webVaultPath = '/app/';
export const webCoreWorker = '/app/core/core-worker.js';
// Keeps the page, its scripts and the core module, so the web vault opens without the service.
export const webVaultServiceWorker = '/app/sw.js';

// The core this page can reach, or null: the desktop host, browser mode, or, for the web vault
// the service serves under /app/, the core compiled to WebAssembly in a worker (null when this
// browser has no WebAssembly or workers).
export function connectCore(): CoreClient | null {
  const host = desktopHost();
  if (host) return new CoreClient(hostTransport(host));
  const token = takeServeToken();
  if (token) return new CoreClient(httpTransport({ token }));
  if (window.location.pathname.startsWith(webVaultPath)) return connectWebVault();
  return null;
}

function connectWebVault(): CoreClient | null {
  if (typeof WebAssembly !== 'object' || typeof Worker !== 'function') return null;
  let worker: Worker;
  try {
    worker = new Worker(webCoreWorker);
  } catch {
    return null;
  }
  forwardStorageChanges(worker, window);
  keepForOffline(navigator);
  return new CoreClient(
    workerTransport({ worker, config: webVaultConfig(window.location.origin, navigator.userAgent, brandsOf(navigator)), storage: safeLocal() }),
  );
}

// Registered on every load (the browser fetches the script again and installs a changed one);
// a browser without service workers, or one that refuses this one, just has no offline page.
export function keepForOffline(nav: Navigator): void {
  nav.serviceWorker?.register(webVaultServiceWorker, { scope: webVaultPath }).catch(() => {});
}

function brandsOf(nav: Navigator): string[] {
  const data = (nav as Navigator & { userAgentData?: { brands?: { brand: string }[] } }).userAgentData;
  return Array.isArray(data?.brands) ? data.brands.map((b) => b.brand) : [];
}

// The browser's name for the device list: the client-hint brands first (they tell Chromium from
// Google Chrome, which share one user-agent text), else the user-agent text.
export function browserName(userAgent: string, brands: readonly string[] = []): string {
  for (const [brand, name] of [
    ['Microsoft Edge', 'Edge'],
    ['Opera', 'Opera'],
    ['Brave', 'Brave'],
    ['Google Chrome', 'Chrome'],
    ['Chromium', 'Chromium'],
  ])
    if (brands.includes(brand)) return name;
  if (/Edg\//.test(userAgent)) return 'Edge';
  if (/OPR\//.test(userAgent)) return 'Opera';
  if (/Firefox\/|FxiOS/.test(userAgent)) return 'Firefox';
  if (/HeadlessChrome|Chromium\//.test(userAgent)) return 'Chromium';
  if (/Chrome\/|CriOS/.test(userAgent)) return 'Chrome';
  if (/Safari\//.test(userAgent)) return 'Safari';
  return 'a browser';
}

// The API is "/api" on the page's own origin; the device is named after the browser and the
// system it runs in ("Zentrovale Vault in Firefox on Linux"), so each browser is told apart in
// the device list and the new-device mail.
export function webVaultConfig(
  origin: string,
  userAgent: string,
  brands: readonly string[] = [],
): { apiBase: string; deviceName: string; platform: string } {
  const [system, platform] = /Windows/.test(userAgent)
    ? ['Windows', 'windows']
    : /Mac OS X|Macintosh|iPhone|iPad/.test(userAgent)
      ? ['Mac', 'macos']
      : ['Linux', 'linux'];
  return { apiBase: `${origin}/api`, deviceName: `Zentrovale Vault in ${browserName(userAgent, brands)} on ${system}`, platform };
}

function safeLocal(): Storage | undefined {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}
