import { afterEach, describe, expect, it, vi } from 'vitest';
import type { HostBridge } from '../bridge/desktop';
import { connectCore, takeServeToken, webVaultConfig } from './client';
import { DeltaCache } from './deltaCache';
import { CoreError, isConflictError, isNeedsDeviceCode, toCoreError } from './errors';
import { forwardStorageChanges, hostTransport, httpTransport, parseSseBlock, tokenHeader, workerTransport } from './transports';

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

describe('worker transport', () => {
  // The page's side only; the real worker and module run in the web vault's end-to-end tests.
  function fakeWorker() {
    const sent: any[] = [];
    const handlers: Record<string, ((e: any) => void)[]> = {};
    return {
      sent,
      postMessage: (m: unknown) => sent.push(m),
      addEventListener: (type: string, h: (e: any) => void) => (handlers[type] ??= []).push(h),
      reply: (data: unknown) => handlers.message?.forEach((h) => h({ data })),
      crash: () => handlers.error?.forEach((h) => h({})),
    };
  }
  function memoryStorage(entries: Record<string, string>, failWrites = false) {
    const map = new Map(Object.entries(entries));
    return {
      map,
      get length() {
        return map.size;
      },
      key: (i: number) => [...map.keys()][i] ?? null,
      getItem: (k: string) => map.get(k) ?? null,
      setItem: (k: string, v: string) => {
        if (failWrites) throw new Error('QuotaExceededError');
        map.set(k, v);
      },
      removeItem: (k: string) => void map.delete(k),
    };
  }
  const config = { apiBase: 'https://vault.example/api', deviceName: 'Zentrovale Vault for Linux', platform: 'linux' };

  it('starts the worker with the core’s own local storage entries only', () => {
    const worker = fakeWorker();
    workerTransport({ worker, config, storage: memoryStorage({ 'zqr.device': '{"id":"d"}', 'other.app': 'x' }) });
    expect(worker.sent[0]).toEqual({ type: 'start', config, store: { 'zqr.device': '{"id":"d"}' } });
  });

  it('pairs results with their commands, rejects with CoreErrors and delivers events', async () => {
    const worker = fakeWorker();
    const transport = workerTransport({ worker, config });
    const first = transport.invoke('version', undefined);
    const second = transport.invoke('signIn', { email: 'a@x.io' });
    const events: unknown[] = [];
    const stop = transport.listen('changed', (p) => events.push(p));
    expect(worker.sent.slice(1)).toEqual([
      { type: 'invoke', id: 1, command: 'version', args: {} },
      { type: 'invoke', id: 2, command: 'signIn', args: { email: 'a@x.io' } },
    ]);
    worker.reply({ type: 'result', id: 2, ok: false, value: { name: 'ApiError', message: 'Wrong password.', code: 'bad_proof', status: 401 } });
    worker.reply({ type: 'result', id: 1, ok: true, value: { version: '1.0.0' } });
    worker.reply({ type: 'event', event: 'changed', payload: { version: 3 } });
    stop();
    worker.reply({ type: 'event', event: 'changed', payload: { version: 4 } });
    await expect(first).resolves.toEqual({ version: '1.0.0' });
    await expect(second).rejects.toMatchObject({ message: 'Wrong password.', code: 'bad_proof', status: 401 });
    expect(events).toEqual([{ version: 3 }]);
  });

  it('writes the core’s store changes to local storage and swallows storage failures', () => {
    const worker = fakeWorker();
    const storage = memoryStorage({ 'zqr.accounts': '[]' });
    workerTransport({ worker, config, storage });
    worker.reply({ type: 'store', key: 'zqr.device', value: '{"id":"d2"}' });
    worker.reply({ type: 'store', key: 'zqr.accounts', value: null });
    expect(Object.fromEntries(storage.map)).toEqual({ 'zqr.device': '{"id":"d2"}' });
    const failing = fakeWorker();
    workerTransport({ worker: failing, config, storage: memoryStorage({}, true) });
    expect(() => failing.reply({ type: 'store', key: 'zqr.device', value: 'x' })).not.toThrow();
  });

  it.each([
    ['the module failed to start', (w: ReturnType<typeof fakeWorker>) => w.reply({ type: 'failed', message: 'No WebAssembly memory.' }), 'No WebAssembly memory.'],
    ['the worker script failed', (w: ReturnType<typeof fakeWorker>) => w.crash(), 'Zentrovale Vault’s core could not start in this browser. Reload the page.'],
  ])('fails waiting and later commands when %s', async (_case, fail, message) => {
    const worker = fakeWorker();
    const transport = workerTransport({ worker, config });
    const waiting = transport.invoke('version', {});
    fail(worker);
    await expect(waiting).rejects.toMatchObject({ message, code: 'core_not_started' });
    await expect(transport.invoke('state', {})).rejects.toMatchObject({ message });
  });

  it('passes other tabs’ changes to the core’s keys on to the worker', () => {
    const worker = fakeWorker();
    const listeners: ((e: any) => void)[] = [];
    forwardStorageChanges(worker, { addEventListener: (_t: string, h: any) => listeners.push(h) } as any);
    for (const e of [{ key: 'zqr.device', newValue: 'v' }, { key: 'zqr.accounts', newValue: null }, { key: 'other', newValue: 'x' }, { key: null, newValue: null }])
      listeners.forEach((h) => h(e));
    expect(worker.sent).toEqual([
      { type: 'storage', key: 'zqr.device', value: 'v' },
      { type: 'storage', key: 'zqr.accounts', value: null },
    ]);
  });
});

describe('web vault configuration', () => {
  const chromeOnLinux = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0.0.0 Safari/537.36';
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/130 Safari/537.36', [], 'Zentrovale Vault in Chrome on Windows', 'windows'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/130 Safari/537.36 Edg/130', [], 'Zentrovale Vault in Edge on Windows', 'windows'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) Version/17.5 Safari/605', [], 'Zentrovale Vault in Safari on Mac', 'macos'],
    ['Mozilla/5.0 (X11; Linux x86_64) Firefox/133', [], 'Zentrovale Vault in Firefox on Linux', 'linux'],
    [chromeOnLinux, ['Chromium', 'Not_A Brand'], 'Zentrovale Vault in Chromium on Linux', 'linux'],
    [chromeOnLinux, ['Chromium', 'Google Chrome', 'Not_A Brand'], 'Zentrovale Vault in Chrome on Linux', 'linux'],
    ['Mozilla/5.0 (X11; Linux x86_64) HeadlessChrome/130 Safari/537.36', [], 'Zentrovale Vault in Chromium on Linux', 'linux'],
  ])('%s with %j is %s', (userAgent, brands, deviceName, platform) => {
    expect(webVaultConfig('https://vault.example', userAgent, brands)).toEqual({ apiBase: 'https://vault.example/api', deviceName, platform });
  });
});

describe('connectCore in a plain browser', () => {
  // The Worker class is the browser's; jsdom has none, so a recording stand-in takes its place.
  class RecordingWorker {
    static made: RecordingWorker[] = [];
    sent: unknown[] = [];
    constructor(readonly url: string) {
      RecordingWorker.made.push(this);
    }
    postMessage(m: unknown) {
      this.sent.push(m);
    }
    addEventListener() {}
  }
  afterEach(() => {
    vi.unstubAllGlobals();
    RecordingWorker.made = [];
    window.history.replaceState(null, '', '/');
    sessionStorage.clear();
  });

  it('starts the web vault’s worker under /app/ and nowhere else', () => {
    vi.stubGlobal('Worker', RecordingWorker);
    window.history.replaceState(null, '', '/app/items');
    const core = connectCore();
    expect(core?.transport.kind).toBe('worker');
    expect(RecordingWorker.made.map((w) => w.url)).toEqual(['/app/core/core-worker.js']);
    expect(RecordingWorker.made[0].sent[0]).toMatchObject({ type: 'start', config: { apiBase: `${window.location.origin}/api` } });
    window.history.replaceState(null, '', '/elsewhere');
    expect(connectCore()).toBeNull();
  });

  it('gives no core without WebAssembly or workers, so the page shows its fallback', () => {
    window.history.replaceState(null, '', '/app/');
    expect(connectCore()).toBeNull(); // jsdom has no Worker
    vi.stubGlobal('Worker', RecordingWorker);
    vi.stubGlobal('WebAssembly', undefined);
    expect(connectCore()).toBeNull();
    expect(RecordingWorker.made).toEqual([]);
  });
});
