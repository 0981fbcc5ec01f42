import { afterEach, describe, expect, it, vi } from 'vitest';
import type { HostBridge } from '../bridge/desktop';
import { takeServeToken } from './client';
import { DeltaCache } from './deltaCache';
import { CoreError, isConflictError, isNeedsDeviceCode, toCoreError } from './errors';
import { hostTransport, httpTransport, parseSseBlock, tokenHeader } from './transports';

describe('core errors', () => {
  it('keep every member of the error object and the typed data', () => {
    const e = toCoreError({
      name: 'NeedsDeviceCode',
      message: 'Enter the code we sent.',
      code: null,
      status: null,
      body: null,
      pendingId: 'p1',
      maskedEmail: 'a•••@x.io',
      email: 'ann@x.io',
    });
    expect(e).toBeInstanceOf(CoreError);
    expect(e.message).toBe('Enter the code we sent.');
    expect(isNeedsDeviceCode(e) && e.data.pendingId).toBe('p1');
    const conflict = toCoreError({ name: 'ConflictError', message: 'm', code: 'conflict', status: 409, current: { id: 1 } });
    expect(isConflictError(conflict) && conflict.data.current).toEqual({ id: 1 });
    expect(conflict.status).toBe(409);
  });

  it.each([[undefined], [null], [''], [{}], [42]])('%j becomes the generic sentence', (reason) => {
    expect(toCoreError(reason).message).toBe('Something went wrong.');
  });
});

describe('host transport', () => {
  it('runs commands through the host command zqr_core and rejects with CoreErrors', async () => {
    const invoke = vi.fn(async (_cmd: string, args?: unknown) => {
      const { command } = args as { command: string };
      if (command === 'version') return { product: 'Zentrovale Vault', version: '0.1.0' };
      throw { name: 'ApiError', message: 'Your session has expired.', code: 'token_expired', status: 401, body: {} };
    });
    const host: HostBridge = { core: { invoke }, event: { listen: () => () => {} } };
    const t = hostTransport(host);
    await expect(t.invoke('version', {})).resolves.toEqual({ product: 'Zentrovale Vault', version: '0.1.0' });
    expect(invoke).toHaveBeenCalledWith('zqr_core', { command: 'version', args: {} });
    await expect(t.invoke('signIn', {})).rejects.toMatchObject({ name: 'ApiError', code: 'token_expired', status: 401 });
  });

  it('stops delivering events after unsubscribing, even before the host confirmed', async () => {
    let handler: ((e: { payload: unknown }) => void) | undefined;
    const unlisten = vi.fn();
    const host: HostBridge = {
      core: { invoke: async () => null },
      event: {
        listen: (_n, h) => {
          handler = h;
          return Promise.resolve(unlisten);
        },
      },
    };
    const seen: unknown[] = [];
    const off = hostTransport(host).listen('changed', (p) => seen.push(p));
    handler!({ payload: { version: 1 } });
    off();
    handler!({ payload: { version: 2 } });
    await Promise.resolve();
    await Promise.resolve();
    expect(seen).toEqual([{ version: 1 }]);
    expect(unlisten).toHaveBeenCalled();
  });
});

describe('http transport', () => {
  const ok = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status });

  it('posts the command with the token and unwraps answers and errors', async () => {
    const fetchMock = vi.fn(async (_url: RequestInfo | URL, init?: RequestInit) => {
      const { command } = JSON.parse(String(init!.body));
      return command === 'version'
        ? ok({ ok: true, value: { version: '0.1.0' } })
        : ok({ ok: false, value: { name: 'DecryptError', message: 'Could not decrypt.', code: null, status: null, body: null } });
    });
    const t = httpTransport({ token: 'tok', fetch: fetchMock as typeof fetch });
    await expect(t.invoke('version', undefined)).resolves.toEqual({ version: '0.1.0' });
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe('/_zqr/core');
    expect((init!.headers as Record<string, string>)[tokenHeader]).toBe('tok');
    expect(JSON.parse(String(init!.body))).toEqual({ command: 'version', args: {} });
    await expect(t.invoke('x', {})).rejects.toMatchObject({ name: 'DecryptError', message: 'Could not decrypt.' });
  });

  it('reports an unreachable or refusing server as one clear error', async () => {
    const down = httpTransport({ token: 't', fetch: (async () => Promise.reject(new TypeError('net'))) as typeof fetch });
    await expect(down.invoke('version', {})).rejects.toMatchObject({ code: 'core_unreachable' });
    const refused = httpTransport({ token: 't', fetch: (async () => new Response('Forbidden', { status: 403 })) as typeof fetch });
    await expect(refused.invoke('version', {})).rejects.toMatchObject({ code: 'core_unreachable', status: 403 });
  });

  it('reads events from the stream, split across chunks', async () => {
    const chunks = ['event: changed\ndata: {"vers', 'ion":3}\n\n: keep-alive\n\nevent: changed\ndata: {"version":4}\n\n'];
    const body = new ReadableStream<Uint8Array>({
      start(c) {
        for (const chunk of chunks) c.enqueue(new TextEncoder().encode(chunk));
      },
    });
    const fetchMock = vi.fn(async () => new Response(body));
    const t = httpTransport({ token: 't', fetch: fetchMock as typeof fetch, reconnectMs: 60_000 });
    const seen: unknown[] = [];
    const off = t.listen('changed', (p) => seen.push(p));
    await vi.waitFor(() => expect(seen).toEqual([{ version: 3 }, { version: 4 }]));
    off();
  });

  it('parses SSE blocks with multi-line data', () => {
    const got: [string, string][] = [];
    parseSseBlock('event: x\ndata: a\ndata: b', (e, d) => got.push([e, d]));
    parseSseBlock(': comment only', (e, d) => got.push([e, d]));
    expect(got).toEqual([['x', 'a\nb']]);
  });
});

describe('browser-mode token', () => {
  afterEach(() => window.history.replaceState(null, '', '/'));

  it('is taken from the fragment or query, kept for the session and removed from the address', () => {
    const store = new Map<string, string>();
    const storage = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => store.set(k, v) } as unknown as Storage;
    window.history.replaceState(null, '', '/vault?x=1#token=abc&y=2');
    expect(takeServeToken(window.location, storage)).toBe('abc');
    expect(window.location.pathname + window.location.search + window.location.hash).toBe('/vault?x=1#y=2');
    // A reload finds it in session storage.
    expect(takeServeToken(window.location, storage)).toBe('abc');
    window.history.replaceState(null, '', '/?token=q');
    expect(takeServeToken(window.location, storage)).toBe('q');
    expect(window.location.search).toBe('');
  });
});

describe('delta cache', () => {
  it('applies partial and full answers', () => {
    const c = new DeltaCache<number>();
    c.apply({ version: 3, full: true, upserts: [{ id: 'a', value: 1 }, { id: 'b', value: 2 }], removed: [] });
    c.apply({ version: 5, full: false, upserts: [{ id: 'b', value: 20 }], removed: ['a'] });
    expect([...c.entries]).toEqual([['b', 20]]);
    c.apply({ version: 9, full: true, upserts: [{ id: 'z', value: 0 }], removed: [] });
    expect([...c.entries]).toEqual([['z', 0]]);
    expect(c.version).toBe(9);
  });
});
