// Facts about the signed-in account's organisation that several screens word differently.
import type { AccountRecord } from '../state/account';

export function isFamily(me: AccountRecord | null | undefined): boolean {
  return me?.team?.plan === 'families';
}

export function isAdmin(me: AccountRecord | null | undefined): boolean {
  const role = me?.team?.role;
  return (role === 'owner' || role === 'admin') && me?.team?.status === 'active';
}

export const planLabels: Record<string, string> = {
  individual: 'Individual',
  families: 'Families',
  starter: 'Teams',
  business: 'Business',
};

// Families and teams have members; an absent or unknown kind reads as an individual account.
export function planHasMembers(plan: string | undefined): boolean {
  return plan === 'families' || plan === 'starter' || plan === 'business';
}

export function hasMembers(me: AccountRecord | null | undefined): boolean {
  return planHasMembers(me?.team?.plan);
}

const roleLabels: Record<string, [family: string, team: string]> = {
  owner: ['Family organizer', 'Owner'],
  admin: ['Organizer', 'Administrator'],
  member: ['Family member', 'Member'],
  guest: ['Guest', 'Guest'],
};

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
