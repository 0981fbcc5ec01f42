// The rules behind the access screens: what an access picker shows and does, how a vault's grants
// split into rows and go back as a list, and how the parent choices read.
import type { Grant } from '../../core/commands.gen';
import { perm, presets, type PermName } from '../data/perms';

export type { Grant };
export type GrantKind = Grant['kind'];

export type PickerChoice = 'none' | (typeof presets)[number]['key'] | 'custom';

export function pickerChoice(value: number, custom: boolean): PickerChoice {
  if (custom) return 'custom';
  if (!value) return 'none';
  return presets.find((p) => p.value === value)?.key ?? 'custom';
}

// Choosing in the select: a preset sets its value, "Custom…" keeps the value (view at least).
export function choose(choice: PickerChoice, value: number): { value: number; custom: boolean } {
  if (choice === 'custom') return { value: value || perm.view, custom: true };
  if (choice === 'none') return { value: 0, custom: false };
  return { value: presets.find((p) => p.key === choice)!.value, custom: false };
}

// A custom box sets or clears its right; whoever has any right can view.
export function toggleRight(value: number, name: PermName, on: boolean): number {
  return (on ? value | perm[name] : value & ~perm[name]) | perm.view;
}

export interface SplitGrants {
  everyone: number;
  groups: Record<string, number>;
  members: Record<string, number>;
}

export function splitGrants(grants: Grant[]): SplitGrants {
  const out: SplitGrants = { everyone: 0, groups: {}, members: {} };
  for (const g of grants) {
    if (g.kind === 'everyone') out.everyone = g.perms;
    else if (g.kind === 'group') out.groups[g.id] = g.perms;
    else if (g.kind === 'member') out.members[g.id] = g.perms;
  }
  return out;
}

// Everyone first, then groups, then people, in the order shown; rows without a right are not sent.
export function grantList(split: SplitGrants, groupIds: string[], memberIds: string[]): Grant[] {
  const out: Grant[] = [];
  if (split.everyone > 0) out.push({ kind: 'everyone', id: '', perms: split.everyone });
  for (const id of groupIds) if ((split.groups[id] ?? 0) > 0) out.push({ kind: 'group', id, perms: split.groups[id] });
  for (const id of memberIds) if ((split.members[id] ?? 0) > 0) out.push({ kind: 'member', id, perms: split.members[id] });
  return out;
}

export function everyoneGrants(value: number): Grant[] {
  return value > 0 ? [{ kind: 'everyone', id: '', perms: value }] : [];
}

export interface ParentOption {
  id: string;
  label: string;
}

// The core's parent choices (depth first, within six levels) as the picker shows them: four
// no-break spaces a level.
export function parentLabels(options: { id: string; name: string; depth: number }[] | undefined): ParentOption[] {
  return (options ?? []).map((o) => ({ id: o.id, label: '\u00a0\u00a0\u00a0\u00a0'.repeat(o.depth) + o.name }));
}
