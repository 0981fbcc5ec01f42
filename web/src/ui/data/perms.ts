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
