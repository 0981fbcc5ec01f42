// How the administration screens word an organisation: family or team words, member statuses,
// and the activity log's labels, details and sentences.
import type { ActivityEntry, OrgMember, OrgRecord } from '../../core/commands.gen';
import { statusBadges, type Tone } from '../../core/rules.gen';
import { roleLabel } from '../shell/org';

// The organisation record and activity entries, as the core's table declares them.
export type { ActivityEntry, OrgGroup, OrgMember, OrgRecord, OrgVault } from '../../core/commands.gen';

export function family(org: OrgRecord): boolean {
  return org.team.plan === 'families';
}

export function orgWord(org: OrgRecord): string {
  return family(org) ? 'family' : 'team';
}

// "family members" or "people", as the invite and recovery texts use them.
export function peopleWord(org: OrgRecord): string {
  return family(org) ? 'family members' : 'people';
}

export function displayName(m: Pick<OrgMember, 'name' | 'email'>): string {
  return m.name || m.email || '';
}

export function roleText(org: OrgRecord, role: string): string {
  return roleLabel(role, org.team.plan);
}

export type { Tone };

export function statusBadge(m: OrgMember): { tone: Tone; text: string } {
  const status = m.status === 'invited' && m.inviteExpired ? 'expired' : m.status;
  // Empty for an entry read without its status (a pending member's or guest's view).
  if (status !== undefined && Object.hasOwn(statusBadges, status)) return statusBadges[status];
  return { tone: 'gray', text: m.status ?? '' };
}

export const activityLabels: Record<string, string> = {
  'account.created': 'Created the account',
  'member.invited': 'Invited',
  'member.reinvited': 'Sent a new invitation to',
  'member.joined': 'Accepted the invitation',
  'member.confirmed': 'Confirmed',
  'member.suspended': 'Suspended',
  'member.reactivated': 'Reactivated',
  'member.removed': 'Removed',
  'member.left': 'Left to join another organisation',
  'member.role_changed': 'Changed the role of',
  'member.invitation_withdrawn': 'Withdrew the invitation for',
  'group.saved': 'Saved group',
  'group.deleted': 'Deleted group',
  'vault.created': 'Created a vault',
  'vault.updated': 'Changed vault settings',
  'vault.deleted': 'Deleted a vault',
  'vault.access_changed': 'Changed vault access',
  'vault.key_shared': 'Gave vault access to',
  'vault.key_rotated': 'Gave a vault a new key',
  'team.renamed': 'Renamed the team',
  'team.policies_changed': 'Changed the policies',
  'item.created': 'Added an item',
  'item.updated': 'Edited an item',
  'item.trashed': 'Moved an item to Recently deleted',
  'item.restored': 'Restored an item',
  'item.deleted': 'Permanently deleted an item',
  'item.purged': 'Cleared an old deleted item',
  'auth.signed_in': 'Signed in',
  'auth.new_device': 'Signed in on a new device',
  'account.password_changed': 'Changed their master password',
  'account.email_verified': 'Confirmed their email',
  'device.removed': 'Removed a device',
  'travel.on': 'Turned on Travel Mode for',
  'travel.off': 'Turned off Travel Mode for',
  'recovery.key_created': 'Set up account recovery',
  'recovery.started': 'Started a recovery for',
  'recovery.cancelled': 'Cancelled the recovery for',
  'recovery.completed': 'Recovered their account',
  'share.created': 'Created a share link',
  'share.revoked': 'Turned off a share link',
  'share.viewed': 'A share link was opened',
  'file.uploaded': 'Added an attachment',
  'file.deleted': 'Deleted an attachment',
  'team.recovery_key_created': 'Set up account recovery',
  'team.logo_changed': 'Changed the team logo',
  'member.recovery_started': 'Started a recovery for',
  'account.recovered': 'Recovered their account',
  'account.email_changed': 'Changed their email',
  'account.closed': 'Closed their account',
  'auth.failed': 'Failed to sign in',
  'auth.refresh_reuse': 'Had a session revoked (token reuse)',
};

export function activityLabel(action: string): string {
  return Object.hasOwn(activityLabels, action) ? activityLabels[action] : action;
}

// The vault's name for someone who holds it, else null.
export type VaultName = (vaultId: string) => string | null;

export function activityDetails(e: ActivityEntry, org: OrgRecord, vaultName: VaultName): string {
  const meta = e.meta ?? {};
  const role = typeof meta.role === 'string' ? meta.role : null;
  if (e.targetKind === 'account' && e.actor?.id && e.targetId === e.actor.id) return '';
  if (e.targetName) return e.targetName;
  if (e.targetKind === 'vault') return vaultName(e.targetId ?? '') ?? 'a vault you can’t open';
  if (e.targetKind === 'email') return `${e.targetId ?? ''}${role !== null ? ` (${roleText(org, role).toLowerCase()})` : ''}`;
  if (typeof meta.name === 'string') return meta.name;
  if (e.targetKind === 'account') return org.members.find((m) => m.accountId === e.targetId)?.name ?? '';
  if (role !== null) return roleText(org, role);
  return '';
}

const joiningWords = ['to', 'of', 'for', 'invited', 'confirmed', 'suspended', 'reactivated', 'removed'];

export function activitySentence(label: string, details: string): string {
  const lower = label.toLowerCase();
  if (!details) return lower;
  const last = lower.split(' ').pop() ?? '';
  return joiningWords.includes(last) ? `${lower} ${details}` : `${lower} · ${details}`;
}

// Entries shown on the Overview: the organisation's own doings, not item edits or sign-ins.
export function recentActivity(entries: ActivityEntry[]): ActivityEntry[] {
  return entries.filter((e) => !e.action.startsWith('item.') && !e.action.startsWith('auth.')).slice(0, 8);
}
