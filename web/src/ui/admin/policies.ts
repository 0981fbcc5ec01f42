// The organisation's policies as the Policies form edits them: the defaults, ranges and labels of
// the core's rules table (generated), and the saved values laid over the defaults.
import { policyDefaults, type Policies } from '../../core/rules.gen';

export { numberRanges, policyDefaults, policyLabels, type FlagPolicy, type NumberPolicy, type Policies } from '../../core/rules.gen';

// The core's overlay rule: a saved value counts under a known key and in the default's kind;
// anything else keeps the default.
export function effectivePolicies(saved: Record<string, unknown> | null | undefined): Policies {
  const out: Policies = { ...policyDefaults };
  for (const key of Object.keys(policyDefaults) as (keyof Policies)[]) {
    const v = saved?.[key];
    if (typeof v === typeof policyDefaults[key]) (out as unknown as Record<string, unknown>)[key] = v;
  }
  return out;
}
