// How the page reaches the core: the desktop host's IPC, or browser mode's loopback HTTP with an
// event stream. Both carry the same commands, results, errors and events.
import type { HostBridge } from '../bridge/desktop';
import { CoreError, toCoreError } from './errors';

export type EventHandler = (payload: unknown) => void;

export interface CoreTransport {
  readonly kind: 'host' | 'http';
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
