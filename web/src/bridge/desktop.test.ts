import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  biometricBridge,
  bridgeErrorCode,
  encodeFileName,
  hostAppVersion,
  initDesktopHost,
  installUpdate,
  makeBiometricBridge,
  onHostCommand,
  resetBiometricBridgeForTests,
  saveDownload,
  type HostBridge,
} from './desktop';

// A stand-in for the desktop host's injected object (the platform boundary).
function fakeHost(answers: Record<string, (args: unknown) => unknown> = {}) {
  const listeners = new Map<string, (e: { payload: unknown }) => void>();
  const invoke = vi.fn(async (command: string, args?: unknown) => {
    const answer = answers[command];
    if (!answer) throw `command ${command} not allowed`;
    return answer(args);
  });
  const host: HostBridge = {
    core: { invoke },
    event: { listen: (name, handler) => listeners.set(name, handler) },
  };
  const emit = (name: string, payload: unknown) => listeners.get(name)?.({ payload });
  return { host, invoke, emit };
}

afterEach(() => {
  delete window.hostBridge;
  resetBiometricBridgeForTests();
  document.body.innerHTML = '';
});

describe('bridge error codes', () => {
  it.each([
    ['cancelled', 'cancelled'],
    ['cancelled: user pressed cancel', 'cancelled'],
    ['not_found', 'not_found'],
    ['unavailable', 'unavailable'],
    ['unavailable.', 'unavailable'],
    ['unavailable2', 'failed'],
    ['unavailablex', 'failed'],
    ['not_found_yet', 'failed'],
    ['failed: keychain locked', 'failed'],
    ['Cancelled', 'failed'],
    ['', 'failed'],
  ])('%j gives %s', (text, code) => {
    expect(bridgeErrorCode(text)).toBe(code);
  });

  it('biometric calls throw errors with the host text and its code', async () => {
    const { host } = fakeHost({
      bio_load: () => {
        throw 'unavailable';
      },
      bio_save: () => {
        throw new Error('failed: no keychain');
      },
      bio_status: () => ({ available: true, kind: 'fingerprint' }),
      bio_remove: () => null,
    });
    const bio = makeBiometricBridge(host);
    await expect(bio.load({ key: 'k', reason: 'unlock' })).rejects.toMatchObject({
      message: 'unavailable',
      code: 'unavailable',
    });
    await expect(bio.save({ key: 'k', value: 'v' })).rejects.toMatchObject({ code: 'failed' });
    await expect(bio.status()).resolves.toEqual({ available: true, kind: 'fingerprint' });
    await expect(bio.remove({ key: 'k' })).resolves.toBeNull();
  });

  it('load resolves to an object holding only the value', async () => {
    const { host, invoke } = fakeHost({ bio_load: () => 'secret' });
    await expect(makeBiometricBridge(host).load({ key: 'k', reason: 'unlock' })).resolves.toEqual({ value: 'secret' });
    expect(invoke).toHaveBeenCalledWith('bio_load', { key: 'k', reason: 'unlock' });
  });
});

describe('without the desktop host', () => {
  it('every function degrades harmlessly and touches no network', async () => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    const events = vi.fn();
    window.addEventListener('zqr-command', events);
    initDesktopHost();
    await expect(saveDownload('a.txt', new Uint8Array([1]))).resolves.toBeNull();
    await expect(hostAppVersion()).resolves.toBeNull();
    await expect(installUpdate()).rejects.toThrow('Updates are only in the desktop app.');
    expect(biometricBridge()).toBeNull();
    const handler = vi.fn();
    const off = onHostCommand(handler);
    off();
    expect(handler).not.toHaveBeenCalled();
    expect(events).not.toHaveBeenCalled();
    expect(fetchSpy).not.toHaveBeenCalled();
    window.removeEventListener('zqr-command', events);
  });

  it('biometricBridge keeps its first answer even when a host appears later', () => {
    expect(biometricBridge()).toBeNull();
    window.hostBridge = fakeHost().host;
    expect(biometricBridge()).toBeNull();
  });
});

describe('with the desktop host', () => {
  let fake: ReturnType<typeof fakeHost>;
  beforeEach(() => {
    fake = fakeHost({
      'plugin:app|version': () => '0.1.77',
      'plugin:opener|open_url': () => null,
      save_download: () => '/home/ann/Downloads/report 2.pdf',
      install_update: () => {
        throw 'Zentrovale Vault is already up to date.';
      },
    });
    window.hostBridge = fake.host;
  });

  it('forwards host events to window events, stringifying update statuses', () => {
    const seen: [string, unknown][] = [];
    for (const name of ['zqr-command', 'zqr-update', 'zqr-update-status']) {
      window.addEventListener(name, (e) => seen.push([name, (e as CustomEvent).detail]));
    }
    initDesktopHost();
    const commands: string[] = [];
    const off = onHostCommand((c) => commands.push(c));
    fake.emit('zqr-command', 'lock');
    fake.emit('zqr-update', { version: '0.2.0', current: '0.1.77', notes: null });
    fake.emit('zqr-update-status', 42);
    off();
    fake.emit('zqr-command', 'new');
    expect(commands).toEqual(['lock']);
    expect(seen.slice(0, 3)).toEqual([
      ['zqr-command', 'lock'],
      ['zqr-update', { version: '0.2.0', current: '0.1.77', notes: null }],
      ['zqr-update-status', '42'],
    ]);
  });

  it('reads the version from app.getVersion when offered, else through the command', async () => {
    await expect(hostAppVersion()).resolves.toBe('0.1.77');
    fake.host.app = { getVersion: async () => '9.9.9' };
    await expect(hostAppVersion()).resolves.toBe('9.9.9');
    fake.host.app = {
      getVersion: async () => {
        throw new Error('gone');
      },
    };
    await expect(hostAppVersion()).resolves.toBeNull();
  });

  it('sends downloads as raw bytes with the name encoded as a URI component', async () => {
    const bytes = new Uint8Array([1, 2, 3]);
    await expect(saveDownload('a/b “c”.txt', bytes)).resolves.toBe('/home/ann/Downloads/report 2.pdf');
    expect(fake.invoke).toHaveBeenCalledWith('save_download', bytes, {
      headers: { 'x-file-name': 'a%2Fb%20%E2%80%9Cc%E2%80%9D.txt' },
    });
    expect(encodeFileName("-_.!~*'()")).toBe("-_.!~*'()");
    expect(encodeFileName('bad\uD800name')).toBe('bad%EF%BF%BDname');
  });

  it('rejects an install with the host text', async () => {
    await expect(installUpdate()).rejects.toThrow('Zentrovale Vault is already up to date.');
  });

  describe('links', () => {
    function click(html: string): boolean {
      document.body.innerHTML = html;
      const inner = document.querySelector('[data-click]') ?? document.querySelector('a')!;
      const event = new MouseEvent('click', { bubbles: true, cancelable: true });
      inner.dispatchEvent(event);
      return event.defaultPrevented;
    }
    beforeEach(() => initDesktopHost());
    const origin = window.location.origin;

    it.each([
      ['an outside site', '<a href="https://example.com/x">x</a>', true],
      ['a mail link', '<a href="mailto:ann@example.com">m</a>', true],
      ['upper-case scheme', '<a href="HTTPS://example.com/">x</a>', true],
      ['a nested element inside a link', '<a href="http://example.com/"><span data-click>x</span></a>', true],
      ['same origin, new tab', `<a href="${origin}/download/" target="_blank">d</a>`, true],
      ['same origin, same tab', `<a href="${origin}/download/">d</a>`, false],
      ['a relative link', '<a href="/settings">s</a>', false],
      ['a tel: link', '<a href="tel:+4912345">t</a>', false],
      ['javascript:', '<a href="javascript:void(0)">j</a>', false],
      ['no link at all', '<button data-click>b</button>', false],
    ])('%s → system browser: %s', (_label, html, outside) => {
      expect(click(html)).toBe(outside);
      const opened = fake.invoke.mock.calls.filter((c) => c[0] === 'plugin:opener|open_url');
      expect(opened.length).toBe(outside ? 1 : 0);
    });

    it('leaves a click alone when its default is already prevented', () => {
      document.body.innerHTML = '<a href="https://example.com/">x</a>';
      const a = document.querySelector('a')!;
      // Window capture listeners run before the bridge's document one.
      window.addEventListener('click', (e) => e.preventDefault(), { capture: true, once: true });
      a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
      expect(fake.invoke).not.toHaveBeenCalledWith('plugin:opener|open_url', expect.anything());
    });
  });
});
