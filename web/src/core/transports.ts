// How the page reaches the core: the desktop host's IPC, browser mode's loopback HTTP with an
// event stream, or the web vault's core compiled to WebAssembly in a Web Worker. All carry the
// same commands, results, errors and events.
import type { HostBridge } from '../bridge/desktop';
import { CoreError, toCoreError } from './errors';

export type EventHandler = (payload: unknown) => void;

export interface CoreTransport {
  readonly kind: 'host' | 'http' | 'worker';
  invoke(command: string, args: unknown): Promise<unknown>;
  listen(event: string, handler: EventHandler): () => void;
}

// The host runs core commands behind its own command "zqr_core"; its failures are error objects.
export function hostTransport(host: HostBridge): CoreTransport {
  return {
    kind: 'host',
    async invoke(command, args) {
      try {
        return await host.core.invoke('zqr_core', { command, args: args ?? {} });
      } catch (reason) {
        throw toCoreError(reason);
      }
    },
    listen(event, handler) {
      let active = true;
      let stop: (() => void) | undefined;
      const subscribed = host.event.listen(event, (e) => {
        if (active) handler(e.payload);
      });
      Promise.resolve(subscribed).then((s) => {
        if (typeof s === 'function') stop = s as () => void;
        if (!active) stop?.();
      });
      return () => {
        active = false;
        stop?.();
      };
    },
  };
}

export const tokenHeader = 'X-Zqr-Token';
const notAnswering = 'Zentrovale Vault’s core is not answering. Restart it and reload this page.';

export interface HttpTransportOptions {
  base?: string;  // origin of the browser-mode server; the page's own by default
  token: string;
  fetch?: typeof fetch;
  reconnectMs?: number;
}

export function httpTransport(options: HttpTransportOptions): CoreTransport {
  const base = options.base ?? '';
  const doFetch = options.fetch ?? ((input, init) => fetch(input, init));
  const headers = { [tokenHeader]: options.token };
  const listeners = new Map<string, Set<EventHandler>>();
  let stream: AbortController | undefined;

  const dispatch = (event: string, data: string) => {
    let payload: unknown = data;
    try {
      payload = JSON.parse(data);
    } catch {
      // a plain text payload stays text
    }
    for (const h of listeners.get(event) ?? []) h(payload);
  };

  const openStream = () => {
    const controller = new AbortController();
    stream = controller;
    const retry = () => {
      if (stream === controller && !controller.signal.aborted) {
        setTimeout(() => stream === controller && openStream(), options.reconnectMs ?? 1000);
      }
    };
    doFetch(`${base}/_zqr/events`, { headers, signal: controller.signal, cache: 'no-store' })
      .then(async (response) => {
        if (!response.ok || !response.body) return retry();
        const reader = response.body.getReader();
        const decoder = new TextDecoder();
        let buffer = '';
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          buffer += decoder.decode(value, { stream: true });
          let cut;
          while ((cut = buffer.indexOf('\n\n')) >= 0) {
            parseSseBlock(buffer.slice(0, cut), dispatch);
            buffer = buffer.slice(cut + 2);
          }
        }
        retry();
      })
      .catch(retry);
  };

  return {
    kind: 'http',
    async invoke(command, args) {
      let response: Response;
      try {
        response = await doFetch(`${base}/_zqr/core`, {
          method: 'POST',
          headers: { ...headers, 'Content-Type': 'application/json' },
          body: JSON.stringify({ command, args: args ?? {} }),
          cache: 'no-store',
        });
      } catch {
        throw new CoreError({ message: notAnswering, code: 'core_unreachable' });
      }
      let answer: { ok?: boolean; value?: unknown } | undefined;
      try {
        answer = await response.json();
      } catch {
        answer = undefined;
      }
      if (!answer || typeof answer.ok !== 'boolean') {
        throw new CoreError({ message: notAnswering, code: 'core_unreachable', status: response.status });
      }
      if (!answer.ok) throw toCoreError(answer.value);
      return answer.value;
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler);
      if (!stream) openStream();
      return () => {
        set.delete(handler);
        if ([...listeners.values()].every((s) => s.size === 0)) {
          stream?.abort();
          stream = undefined;
        }
      };
    },
  };
}

export function parseSseBlock(block: string, dispatch: (event: string, data: string) => void): void {
  let event = 'message';
  const data: string[] = [];
  for (const line of block.split('\n')) {
    if (line.startsWith(':')) continue;
    const colon = line.indexOf(':');
    const field = colon < 0 ? line : line.slice(0, colon);
    const value = colon < 0 ? '' : line.slice(colon + 1).replace(/^ /, '');
    if (field === 'event') event = value;
    else if (field === 'data') data.push(value);
  }
  if (data.length) dispatch(event, data.join('\n'));
}

// The part of a Web Worker the worker transport uses (a real Worker in the page).
export interface WorkerPort {
  postMessage(message: unknown): void;
  addEventListener(type: 'message', listener: (e: MessageEvent) => void): void;
  addEventListener(type: 'error', listener: (e: Event) => void): void;
}

// The part of local storage the web vault's core keeps its device record and accounts in.
export interface KeyValueStorage {
  readonly length: number;
  key(index: number): string | null;
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface WorkerTransportOptions {
  worker: WorkerPort;
  config: { apiBase: string; deviceName: string; platform: string };
  storage?: KeyValueStorage;
}

const coreKeyPrefix = 'zqr.';
const workerFailed = 'Zentrovale Vault’s core could not start in this browser. Reload the page.';

// The web vault: the worker is started with the page's "zqr." local storage entries (a worker
// cannot reach local storage) and sends back each change the core makes, which is written here;
// a storage failure is swallowed, as the core's store expects.
export function workerTransport(options: WorkerTransportOptions): CoreTransport {
  const { worker, storage } = options;
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
  const listeners = new Map<string, Set<EventHandler>>();
  let nextId = 1;
  let failure: string | null = null;

  const failAll = (message: string) => {
    failure = message;
    for (const p of pending.values()) p.reject(new CoreError({ message, code: 'core_not_started' }));
    pending.clear();
  };

  worker.addEventListener('message', (e: MessageEvent) => {
    const m = e.data as { type?: string; [k: string]: unknown };
    if (m?.type === 'result') {
      const waiting = pending.get(m.id as number);
      if (!waiting) return;
      pending.delete(m.id as number);
      if (m.ok) waiting.resolve(m.value);
      else waiting.reject(toCoreError(m.value));
    } else if (m?.type === 'event') {
      for (const h of listeners.get(m.event as string) ?? []) h(m.payload);
    } else if (m?.type === 'store') {
      try {
        if (m.value === null) storage?.removeItem(m.key as string);
        else storage?.setItem(m.key as string, m.value as string);
      } catch {
        // storage full or turned off: the core goes on with its own copy
      }
    } else if (m?.type === 'failed') {
      failAll(typeof m.message === 'string' && m.message ? m.message : workerFailed);
    }
  });
  worker.addEventListener('error', () => failAll(workerFailed));

  worker.postMessage({ type: 'start', config: options.config, store: coreEntries(storage) });

  return {
    kind: 'worker',
    invoke(command, args) {
      if (failure) return Promise.reject(new CoreError({ message: failure, code: 'core_not_started' }));
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        worker.postMessage({ type: 'invoke', id, command, args: args ?? {} });
      });
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler);
      return () => set.delete(handler);
    },
  };
}

// Another tab's change to one of the core's keys reaches this tab's worker too.
export function forwardStorageChanges(worker: WorkerPort, target: Pick<Window, 'addEventListener'>): void {
  target.addEventListener('storage', (e: StorageEvent) => {
    if (e.key === null || !e.key.startsWith(coreKeyPrefix)) return;
    worker.postMessage({ type: 'storage', key: e.key, value: e.newValue });
  });
}

function coreEntries(storage: KeyValueStorage | undefined): Record<string, string> {
  const out: Record<string, string> = {};
  try {
    for (let i = 0; storage && i < storage.length; i++) {
      const key = storage.key(i);
      const value = key?.startsWith(coreKeyPrefix) ? storage.getItem(key) : null;
      if (key && value !== null) out[key] = value;
    }
  } catch {
    // storage turned off: the core starts as on a new device
  }
  return out;
}
