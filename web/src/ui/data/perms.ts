// A vault member's rights as bits, and how the item view names a set of them.
export const perm = { view: 1, copy: 2, create: 4, edit: 8, delete: 16, share: 32, export: 64, manage: 128 } as const;
export type PermName = keyof typeof perm;

export function has(bits: number | undefined, name: PermName): boolean {
  return ((bits ?? 0) & perm[name]) !== 0;
}

// Named after the preset the rights reach: Manage, View & edit, View & copy, View only.
export function accessLabel(bits: number): string {
  if (has(bits, 'manage')) return 'Manage';
  if (has(bits, 'edit')) return 'View & edit';
  if (has(bits, 'copy')) return 'View & copy';
  return 'View only';
}

// The access levels people are given, and how a permission value reads in the access screens:
// a preset by its name, anything else as "Custom: " and its extra rights.
export const presets = [
  { key: 'view', value: 1, label: 'View only' },
  { key: 'copy', value: 3, label: 'View & copy' },
  { key: 'edit', value: 63, label: 'View & edit' },
  { key: 'manage', value: 255, label: 'Manage' },
] as const;

export const permDescriptions: Record<PermName, string> = {
  view: 'View items',
  copy: 'Reveal and copy passwords',
  create: 'Create items',
  edit: 'Edit items',
  delete: 'Archive and delete items',
  share: 'Share and move items',
  export: 'Export items',
  manage: 'Manage vault and access',
};

export const permNames = Object.keys(perm) as PermName[];

export function accessLevelLabel(bits: number): string {
  if (!bits) return 'No access';
  const preset = presets.find((p) => p.value === bits);
  if (preset) return preset.label;
  return `Custom: ${permNames.filter((n) => n !== 'view' && has(bits, n)).join(', ')}`;
}
