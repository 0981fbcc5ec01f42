// A vault member's rights as bits (the core's rules table, generated), and how the item view names
// a set of them.
import { perm, presets, type PermName } from '../../core/rules.gen';

export { perm, permDescriptions, presets, type PermName } from '../../core/rules.gen';

export function has(bits: number | undefined, name: PermName): boolean {
  return ((bits ?? 0) & perm[name]) !== 0;
}

// Named after the preset the rights reach: Manage, View & edit, View & copy, View only.
export function accessLabel(bits: number): string {
  const reached = (['manage', 'edit', 'copy'] as const).find((name) => has(bits, name)) ?? 'view';
  return presets.find((p) => p.key === reached)?.label ?? '';
}

export const permNames = Object.keys(perm) as PermName[];

// How a permission value reads in the access screens: a preset by its name, anything else as
// "Custom: " and its extra rights.
export function accessLevelLabel(bits: number): string {
  if (!bits) return 'No access';
  const preset = presets.find((p) => p.value === bits);
  if (preset) return preset.label;
  return `Custom: ${permNames.filter((n) => n !== 'view' && has(bits, n)).join(', ')}`;
}
