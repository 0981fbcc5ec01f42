// Website logos for item icons, in memory only: one request per host while its answer is pending
// or known (a known "no logo" included), a failed request forgotten so a later display asks again,
// at most four requests at once and the rest in arrival order. The shell installs the fetcher when
// it is unlocked and removes it (emptying the cache) when it goes away.
import { useEffect, useState } from 'react';
import { siteIconsOn, uiKeys, writeText } from '../storage';

export type IconFetcher = (host: string) => Promise<string | null>;

const maxRunning = 4;
let fetcher: IconFetcher | null = null;
const known = new Map<string, string | null>();
const pending = new Set<string>();
const queue: string[] = [];
let running = 0;
const listeners = new Set<() => void>();

function notify(): void {
  for (const l of listeners) l();
}

function pump(): void {
  while (fetcher && running < maxRunning && queue.length) {
    const host = queue.shift()!;
    const ask = fetcher;
    running += 1;
    ask(host).then(
      (url) => {
        if (ask === fetcher) known.set(host, url);
      },
      () => {
        // forgotten: a later display asks again
      },
    ).finally(() => {
      if (ask !== fetcher) return; // answered after a lock: the cache it belonged to is gone
      running -= 1;
      pending.delete(host);
      notify();
      pump();
    });
  }
}

export function installIconFetcher(f: IconFetcher | null): void {
  fetcher = f;
  known.clear();
  pending.clear();
  queue.length = 0;
  running = 0;
  notify();
}

export function setSiteIconsOn(on: boolean): void {
  writeText(uiKeys.siteIcons, on ? '1' : '0');
  notify();
}

// The logo for a host: a data URL when known, else null (asking for it when it may exist).
export function siteIconFor(host: string): string | null {
  if (!fetcher || !host || !siteIconsOn()) return null;
  if (known.has(host)) return known.get(host) ?? null;
  if (!pending.has(host)) {
    pending.add(host);
    queue.push(host);
    pump();
  }
  return null;
}

export function useSiteIcon(host: string): string | null {
  const [, setTick] = useState(0);
  useEffect(() => {
    const l = () => setTick((t) => t + 1);
    listeners.add(l);
    return () => {
      listeners.delete(l);
    };
  }, []);
  return siteIconFor(host);
}
