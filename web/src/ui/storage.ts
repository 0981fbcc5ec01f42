// The interface's own local-storage keys. Storage may be off or full: reads then give the
// defaults and writes do nothing.
export const uiKeys = {
  open: 'zqr.ui.open',
  sidebarHidden: 'zqr.ui.sidebarHidden',
  mobileFolded: 'zqr.ui.mfolded',
  vaultsCollapsed: 'zqr.vaultsCollapsed',
  siteIcons: 'zqr.ui.siteIcons',
  recent: (accountId: string) => `zqr.recent:${accountId}`,
  searches: (accountId: string) => `zqr.searches:${accountId}`,
} as const;

export const listLimits = { recent: 20, searches: 6 } as const;

function local(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function readText(key: string): string | null {
  try {
    return local()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeText(key: string, value: string): void {
  try {
    local()?.setItem(key, value);
  } catch {
    // full or refused: the preference is simply not kept
  }
}

export function removeKey(key: string): void {
  try {
    local()?.removeItem(key);
  } catch {
    // nothing to do
  }
}

// A JSON array, or empty when absent, unparseable or not an array.
export function readArray(key: string): unknown[] {
  const text = readText(key);
  if (text === null) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value : [];
  } catch {
    return [];
  }
}

export function readStringList(key: string): string[] {
  return readArray(key).filter((v): v is string => typeof v === 'string');
}

export function writeList(key: string, values: readonly unknown[]): void {
  writeText(key, JSON.stringify(values));
}

// Most recent first, without duplicates, at most `limit` long.
export function pushRecent(key: string, value: string, limit: number): string[] {
  const next = [value, ...readStringList(key).filter((v) => v !== value)].slice(0, limit);
  writeList(key, next);
  return next;
}

export const sidebarHidden = {
  get: () => readText(uiKeys.sidebarHidden) === '1',
  set: (hidden: boolean) => writeText(uiKeys.sidebarHidden, hidden ? '1' : '0'),
};

export const siteIconsOn = () => readText(uiKeys.siteIcons) !== '0';

// Recently used items and recent searches, kept per account on this device.
export function recordRecentItem(accountId: string, itemId: string): string[] {
  if (!accountId || !itemId) return recentItems(accountId);
  return pushRecent(uiKeys.recent(accountId), itemId, listLimits.recent);
}

export function recentItems(accountId: string): string[] {
  return readStringList(uiKeys.recent(accountId)).slice(0, listLimits.recent);
}

// A search worth remembering: trimmed, lower-cased, at least two characters, cut to 40.
export function searchToRecord(text: string): string | null {
  const t = text.trim().toLowerCase();
  return t.length < 2 ? null : t.slice(0, 40);
}

export function recordSearch(accountId: string, text: string): string[] {
  const t = searchToRecord(text);
  if (!accountId || t === null) return recentSearches(accountId);
  return pushRecent(uiKeys.searches(accountId), t, listLimits.searches);
}

export function recentSearches(accountId: string): string[] {
  return readStringList(uiKeys.searches(accountId)).slice(0, listLimits.searches);
}

export function clearSearches(accountId: string): void {
  removeKey(uiKeys.searches(accountId));
}
