// What both shells keep running while unlocked: the idle lock, the clipboard policy and the
// quick-unlock policy.
import { useEffect, useRef } from 'react';
import type { CoreClient } from '../../core/client';
import { call } from '../coreCalls';
import type { AccountRecord, ClientState } from '../state/account';
import type { LockFn } from '../AppContext';
import { setClipboardClearSeconds } from '../clipboard';
import { installIconFetcher } from '../data/siteIcons';

export const idleCheckMs = 15000;
export const activityEvents = ['mousemove', 'keydown', 'mousedown', 'touchstart', 'scroll'] as const;

export function autoLockMinutes(me: AccountRecord | null | undefined): number {
  const value = me?.team?.policies?.autoLockMin;
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 10;
}

export function idleLockMessage(minutes: number): string {
  return `Locked after ${minutes} minutes of inactivity.`;
}

// Locks after `minutes` without input, checked every 15 seconds. The policy is read once, when
// the shell starts.
export function useIdleLock(minutes: number | null, lock: LockFn, now: () => number = Date.now): void {
  const lockRef = useRef(lock);
  lockRef.current = lock;
  useEffect(() => {
    if (minutes === null) return;
    let last = now();
    const touch = () => {
      last = now();
    };
    const options = { capture: true, passive: true } as const;
    for (const name of activityEvents) window.addEventListener(name, touch, options);
    const timer = setInterval(() => {
      if (now() - last > minutes * 60000) lockRef.current(idleLockMessage(minutes), true);
    }, idleCheckMs);
    return () => {
      clearInterval(timer);
      for (const name of activityEvents) window.removeEventListener(name, touch, options);
    };
    // The policy counts as read once per shell: later changes apply from the next unlock.
  }, [minutes === null]);
}

export function useShellServices(core: CoreClient, state: ClientState, lock: LockFn): void {
  const minutes = useRef<number | null>(null);
  if (minutes.current === null) minutes.current = autoLockMinutes(state.me);
  useIdleLock(minutes.current, lock);

  // Copies clear after the organisation's time (the generator reads its policy in the core).
  const clearSec = state.me?.team?.policies?.clipboardClearSec;
  useEffect(() => setClipboardClearSeconds(clearSec), [clearSec]);

  // Website logos come through the core while the shell is up; going away empties the cache.
  useEffect(() => {
    installIconFetcher((host) => call(core, 'siteIcon', { host }).then((r) => r?.dataUrl ?? null));
    return () => installIconFetcher(null);
  }, [core]);

  // An organisation that forbids unlocking without the master password turns quick unlock off.
  const accountId = state.me?.account.id ?? '';
  const allowBio = state.me?.team?.policies?.allowPasskeyUnlock;
  useEffect(() => {
    if (allowBio !== false || !accountId) return;
    void (async () => {
      try {
        if (await call(core, 'bioEnabled', { accountId })) await call(core, 'disableBioUnlock', { accountId });
      } catch (e) {
        console.warn('Could not apply the quick-unlock policy:', e);
      }
    })();
  }, [core, accountId, allowBio, state.me]);
}

export const sessionLostMessage = 'You were signed out. Unlock to continue.';
