// The app's states against a scripted core transport: unlock, lock, a lost session, the layout
// switch and host commands.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreClient } from '../core/client';
import { CoreError } from '../core/errors';
import type { CoreTransport } from '../core/transports';
import { App } from './App';
import { CoreProvider } from './coreContext';
import { sceneEndMs, sceneTimeline } from './LockScene';
import { ToastProvider } from './toast';

let narrowMatches = false;
let reduceMotion = true;
const mediaListeners = new Set<() => void>();

beforeEach(() => {
  narrowMatches = false;
  reduceMotion = true;
  window.matchMedia = ((query: string) => ({
    get matches() {
      if (query.includes('reduce')) return reduceMotion; // no animation: no scenes at all
      if (query.includes('640')) return narrowMatches;
      return false;
    },
    media: query,
    addEventListener: (_: string, f: () => void) => mediaListeners.add(f),
    removeEventListener: (_: string, f: () => void) => mediaListeners.delete(f),
  })) as unknown as typeof window.matchMedia;
});

afterEach(() => {
  cleanup();
  mediaListeners.clear();
  delete (window as { matchMedia?: unknown }).matchMedia;
});

const me = { account: { id: 'a1', email: 'ann@example.com', name: 'Ann Lee', emailVerified: true }, team: null };

function scriptedCore() {
  let unlocked = false;
  const changed = new Set<(p: unknown) => void>();
  const calls: string[] = [];
  const script: Record<string, (args: Record<string, unknown>) => unknown> = {
    accounts: () => [{ accountId: 'a1', email: 'ann@example.com', name: 'Ann Lee' }],
    bioEnabled: () => false,
    unlock: () => {
      unlocked = true;
      return null;
    },
    lock: () => {
      unlocked = false;
      return null;
    },
    state: () => ({ unlocked, version: 1, accountId: unlocked ? 'a1' : '', me: unlocked ? me : null }),
    generatePassword: () => ({ password: 'generated-password', options: {} }),
  };
  const transport: CoreTransport = {
    kind: 'http',
    invoke: async (command, args) => {
      calls.push(command);
      const f = script[command];
      if (!f) throw new CoreError({ message: `Unknown command: ${command}`, code: 'unknown_command' });
      return f(args as Record<string, unknown>);
    },
    listen: (event, handler) => {
      if (event !== 'changed') return () => {};
      changed.add(handler);
      return () => changed.delete(handler);
    },
  };
  return {
    core: new CoreClient(transport),
    calls,
    // The service ended the session: the core's client is no longer unlocked and says so.
    loseSession: () => {
      unlocked = false;
      changed.forEach((h) => h({ version: 2 }));
    },
  };
}

function renderApp() {
  const s = scriptedCore();
  render(
    <CoreProvider core={s.core} version="0.1.0">
      <ToastProvider>
        <App core={s.core} />
      </ToastProvider>
    </CoreProvider>,
  );
  return s;
}

async function unlockedApp() {
  const s = renderApp();
  fireEvent.change(await screen.findByLabelText('Master password'), { target: { value: 'right password' } });
  fireEvent.submit(screen.getByRole('button', { name: 'Unlock' }));
  await screen.findByTestId('wide-shell');
  return s;
}

describe('App', () => {
  it('with reduced motion shows no launch or unlock scene at all', async () => {
    const seen: string[] = [];
    const watch = new MutationObserver(() => {
      for (const id of ['launch-splash', 'unlock-scene']) if (document.querySelector(`[data-testid="${id}"]`)) seen.push(id);
    });
    watch.observe(document.body, { childList: true, subtree: true });
    await unlockedApp();
    watch.disconnect();
    expect(seen).toEqual([]);
  });

  it('with motion, each scene ends as soon as its work is done instead of playing out its timeline', async () => {
    reduceMotion = false;
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    try {
      // Steps the mocked clock until the page shows what is asked; answers the virtual time taken.
      const until = async (shown: () => boolean) => {
        const start = Date.now();
        while (!shown()) {
          if (Date.now() - start > 10000) throw new Error('the page never showed it');
          await act(() => vi.advanceTimersByTimeAsync(10));
        }
        return Date.now() - start;
      };
      const present = (id: string) => document.querySelector(`[data-testid="${id}"]`) !== null;
      renderApp();
      expect(present('launch-splash')).toBe(true);
      const launch = await until(() => !present('launch-splash') && screen.queryByLabelText('Master password') !== null);
      expect(launch).toBeLessThanOrEqual(sceneEndMs + 100);
      expect(launch).toBeLessThan(sceneTimeline.lock.done);

      fireEvent.change(screen.getByLabelText('Master password'), { target: { value: 'right password' } });
      fireEvent.submit(screen.getByRole('button', { name: 'Unlock' }));
      const shown = await until(() => present('wide-shell'));
      expect(shown).toBeLessThan(100);
      const gone = shown + (await until(() => !present('unlock-scene')));
      expect(gone).toBeLessThanOrEqual(sceneEndMs + 100);
      expect(gone).toBeLessThan(sceneTimeline.unlock.swap);
    } finally {
      vi.useRealTimers();
    }
  });

  it('Ctrl Shift L locks: the core is told and the unlock form is back, rebuilt', async () => {
    const { calls } = await unlockedApp();
    // The shell's key listener is attached by an effect after it first renders, which a loaded
    // machine can delay past the render: press until the core is told.
    await waitFor(
      () => {
        if (!calls.includes('lock')) fireEvent.keyDown(window, { key: 'L', ctrlKey: true, shiftKey: true });
        expect(calls).toContain('lock');
      },
      { timeout: 10000 },
    );
    // The lock scene plays first; on a loaded machine the whole change can outlast the usual wait.
    await screen.findByRole('heading', { name: 'Unlock your vault' }, { timeout: 10000 });
    expect(calls.filter((c) => c === 'lock')).toHaveLength(1);
    expect(((await screen.findByLabelText('Master password')) as HTMLInputElement).value).toBe('');
  });

  it('a lost session locks with its message', async () => {
    const s = await unlockedApp();
    act(() => s.loseSession());
    await screen.findByRole('heading', { name: 'Unlock your vault' }, { timeout: 10000 });
    expect((await screen.findByText('You were signed out. Unlock to continue.')).className).toBe('toast');
  });

  it('crossing 640 px swaps the shell without locking; host commands reach only the wide shell', async () => {
    const { calls } = await unlockedApp();
    const hostCommand = (detail: string) => act(() => void window.dispatchEvent(new CustomEvent('zqr-command', { detail })));
    // The shell listens from an effect after its first render: send until it has answered.
    await waitFor(() => {
      if (!screen.queryByTestId('generated-password')) hostCommand('generator');
      expect(screen.getByTestId('generated-password')).toBeTruthy();
    });

    narrowMatches = true;
    act(() => mediaListeners.forEach((f) => f()));
    await screen.findByTestId('narrow-shell');
    expect(screen.queryByTestId('wide-shell')).toBeNull();
    act(() => {
      window.dispatchEvent(new CustomEvent('zqr-command', { detail: 'lock' }));
    });
    expect(screen.getByTestId('narrow-shell')).toBeTruthy();

    narrowMatches = false;
    act(() => mediaListeners.forEach((f) => f()));
    await screen.findByTestId('wide-shell');
    expect(calls.filter((c) => c === 'lock')).toHaveLength(0);
    // The shell that takes over starts from its initial view.
    expect(screen.getByLabelText('Search')).toBeTruthy();

    await waitFor(() => {
      if (!calls.includes('lock')) hostCommand('lock');
      expect(calls.filter((c) => c === 'lock')).toHaveLength(1);
    });
  });
});
