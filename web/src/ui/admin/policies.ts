// The organisation's policies as the Policies form edits them: defaults, the saved values laid
// over them, and the ranges the form accepts.
export interface Policies {
  minMasterLen: number;
  autoLockMin: number;
  genLength: number;
  clipboardClearSec: number;
  allowExport: boolean;
  allowShareLinks: boolean;
  shareRequireEmail: boolean;
  shareMaxDays: number;
  allowTravelMode: boolean;
  allowPasskeyUnlock: boolean;
  allowBrowserFill: boolean;
  allowOffline: boolean;
  allowSshAgent: boolean;
}

export const policyDefaults: Policies = {
  minMasterLen: 10,
  autoLockMin: 10,
  genLength: 20,
  clipboardClearSec: 90,
  allowExport: true,
  allowShareLinks: true,
  shareRequireEmail: false,
  shareMaxDays: 30,
  allowTravelMode: true,
  allowPasskeyUnlock: true,
  allowBrowserFill: true,
  allowOffline: true,
  allowSshAgent: true,
};

export type NumberPolicy = { [K in keyof Policies]: Policies[K] extends number ? K : never }[keyof Policies];

export const numberRanges: Record<NumberPolicy, [min: number, max: number]> = {
  minMasterLen: [8, 64],
  autoLockMin: [1, 240],
  genLength: [8, 64],
  clipboardClearSec: [0, 600],
  shareMaxDays: [1, 30],
};

// Saved keys win over the defaults; a saved value of the wrong kind is ignored.
export function effectivePolicies(saved: Record<string, unknown> | null | undefined): Policies {
  const out: Policies = { ...policyDefaults };
  for (const key of Object.keys(policyDefaults) as (keyof Policies)[]) {
    const v = saved?.[key];
    if (typeof v === typeof policyDefaults[key]) (out as unknown as Record<string, unknown>)[key] = v;
  }
  return out;
}
