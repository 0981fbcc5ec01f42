// Facts about the signed-in account's organisation that several screens word differently.
import { plansWithMembers, roleLabels } from '../../core/rules.gen';
import type { AccountRecord } from '../state/account';

export { planLabels } from '../../core/rules.gen';

export function isFamily(me: AccountRecord | null | undefined): boolean {
  return me?.team?.plan === 'families';
}

export function isAdmin(me: AccountRecord | null | undefined): boolean {
  const role = me?.team?.role;
  return (role === 'owner' || role === 'admin') && me?.team?.status === 'active';
}

// Families and teams have members; an absent or unknown kind reads as an individual account.
export function planHasMembers(plan: string | undefined): boolean {
  return plan !== undefined && plansWithMembers.includes(plan);
}

export function hasMembers(me: AccountRecord | null | undefined): boolean {
  return planHasMembers(me?.team?.plan);
}

export function roleLabel(role: string, plan: string | undefined): string {
  const labels = roleLabels[role];
  return labels ? labels[plan === 'families' ? 0 : 1] : role;
}

export function pendingBannerText(me: AccountRecord): string {
  const who = isFamily(me) ? 'A family organizer' : 'An administrator';
  return `You’ve joined ${me.team?.name ?? ''}. ${who} needs to confirm you before shared vaults appear here. Your private vault is ready to use now.`;
}

export function adminEntryLabel(me: AccountRecord | null | undefined): string {
  if (isFamily(me)) return isAdmin(me) ? 'Family settings' : 'Family';
  return isAdmin(me) ? 'Admin console' : 'Team';
}
