// The only module that talks to the desktop host. Outside the host (a plain browser, browser
// mode) every function degrades to a harmless answer, so callers need one code path.

export interface HostEvent {
  payload: unknown;
}

export interface HostBridge {
  core: {
    invoke(command: string, args?: unknown, options?: { headers?: Record<string, string> }): Promise<unknown>;
  };
  event: {
    listen(event: string, handler: (event: HostEvent) => void): unknown;
  };
  app?: { getVersion?: () => Promise<string> };
}

declare global {
  interface Window {
    hostBridge?: HostBridge;
  }
}

export function desktopHost(): HostBridge | undefined {
  const host = (globalThis as { hostBridge?: HostBridge }).hostBridge;
  return host ?? undefined;
}

export type BridgeErrorCode = 'cancelled' | 'not_found' | 'unavailable' | 'failed';

export class BridgeError extends Error {
  readonly code: BridgeErrorCode;
  constructor(message: string, code: BridgeErrorCode) {
    super(message);
    this.name = 'BridgeError';
    this.code = code;
  }
}

export function bridgeErrorCode(text: string): BridgeErrorCode {
  const m = /^(cancelled|not_found|unavailable)\b/.exec(text);
  return m ? (m[1] as BridgeErrorCode) : 'failed';
}

function bridgeError(reason: unknown): BridgeError {
  const text = String(reason);
  return new BridgeError(text, bridgeErrorCode(text));
}

export function initDesktopHost(): void {
  const host = desktopHost();
  if (!host) return;
  const forward = (name: string, detail: (payload: unknown) => unknown) => {
    host.event.listen(name, (event) => {
      window.dispatchEvent(new CustomEvent(name, { detail: detail(event.payload) }));
    });
  };
  forward('zqr-command', (p) => p);
  forward('zqr-update', (p) => p);
  forward('zqr-update-status', (p) => String(p));
  if (!linkRouted.has(document)) {
    linkRouted.add(document);
    document.addEventListener('click', routeOutsideLink, true);
  }
}

// One link listener per document, however often the bridge starts; it asks for the host at click
// time.
const linkRouted = new WeakSet<Document>();

function routeOutsideLink(event: MouseEvent): void {
  const host = desktopHost();
  if (!host) return;
  const target = event.target;
  const start = target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
  const anchor = start?.closest('a[href]') as HTMLAnchorElement | null;
  if (!anchor || event.defaultPrevented) return;
  const url = anchor.href;
  if (!/^(https?|mailto):/i.test(url)) return;
  let sameOrigin = false;
  try {
    sameOrigin = new URL(url).origin === window.location.origin;
  } catch {
    sameOrigin = false;
  }
  if (sameOrigin && anchor.target !== '_blank') return;
  event.preventDefault();
  // Fire and forget: the click is consumed whatever the answer.
  host.core.invoke('plugin:opener|open_url', { url }).catch(() => {});
}

export async function hostAppVersion(): Promise<string | null> {
  const host = desktopHost();
  if (!host) return null;
  try {
    const version = host.app?.getVersion ? await host.app.getVersion() : await host.core.invoke('plugin:app|version');
    return typeof version === 'string' ? version : null;
  } catch {
    return null;
  }
}

export async function installUpdate(): Promise<never> {
  const host = desktopHost();
  if (!host) throw new Error('Updates are only in the desktop app.');
  try {
    await host.core.invoke('install_update');
  } catch (reason) {
    throw new Error(String(reason));
  }
  // The host relaunches on success; reaching here means it answered without doing so.
  return new Promise<never>(() => {});
}

// In the desktop app the host puts the text on the clipboard and clears it after `clearSeconds`
// (0: never) if it still holds that text, on its own timer. False outside the desktop app.
export async function hostClipboardCopy(text: string, clearSeconds: number): Promise<boolean> {
  const host = desktopHost();
  if (!host) return false;
  try {
    await host.core.invoke('clipboard_copy', { text, clearSeconds });
  } catch (reason) {
    throw new Error(String(reason));
  }
  return true;
}

export function onHostCommand(handler: (command: string) => void): () => void {
  const listener = (event: Event) => handler((event as CustomEvent).detail as string);
  window.addEventListener('zqr-command', listener);
  return () => window.removeEventListener('zqr-command', listener);
}

// encodeURIComponent keeps exactly ASCII letters, digits and - _ . ! ~ * ' ( ); a lone surrogate
// (possible in a JS string) would make it throw, so it becomes U+FFFD first.
export function encodeFileName(name: string): string {
  return encodeURIComponent(name.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD'));
}

export async function saveDownload(name: string, bytes: Uint8Array): Promise<string | null> {
  const host = desktopHost();
  if (!host) return null;
  const saved = await host.core.invoke('save_download', bytes, { headers: { 'x-file-name': encodeFileName(name) } });
  return String(saved);
}

export interface BiometricBridge {
  status(): Promise<{ available: boolean; kind: string }>;
  save(args: { key: string; value: string }): Promise<null>;
  load(args: { key: string; reason: string }): Promise<{ value: string }>;
  remove(args: { key: string }): Promise<null>;
}

export function makeBiometricBridge(host: HostBridge): BiometricBridge {
  const call = async (command: string, args?: unknown): Promise<unknown> => {
    try {
      return await host.core.invoke(command, args);
    } catch (reason) {
      throw bridgeError(reason);
    }
  };
  return {
    status: async () => (await call('bio_status')) as { available: boolean; kind: string },
    save: async (args) => {
      await call('bio_save', args);
      return null;
    },
    load: async (args) => ({ value: (await call('bio_load', args)) as string }),
    remove: async (args) => {
      await call('bio_remove', args);
      return null;
    },
  };
}

let biometric: { value: BiometricBridge | null } | undefined;

export function biometricBridge(): BiometricBridge | null {
  if (!biometric) {
    const host = desktopHost();
    biometric = { value: host ? makeBiometricBridge(host) : null };
  }
  return biometric.value;
}

// Tests only: forget the remembered biometric bridge.
export function resetBiometricBridgeForTests(): void {
  biometric = undefined;
}
