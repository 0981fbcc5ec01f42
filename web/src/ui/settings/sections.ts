// The settings page's sections, in navigation order, and which one a visit shows.
export const settingsSections = [
  { id: 'account', label: 'Account' },
  { id: 'security', label: 'Security' },
  { id: 'devices', label: 'Devices' },
  { id: 'apps', label: 'Apps' },
  { id: 'preferences', label: 'Preferences' },
  { id: 'organize', label: 'Organize & share' },
  { id: 'data', label: 'Import & export' },
  { id: 'activity', label: 'Activity' },
] as const;

export type SectionId = (typeof settingsSections)[number]['id'];

let lastShown: SectionId = 'account';

// A requested section wins once; else the one last shown during this run; an unknown id shows Account.
export function sectionToShow(requested?: string | null): SectionId {
  const known = settingsSections.find((s) => s.id === (requested ?? lastShown));
  return known ? known.id : 'account';
}

export function rememberSection(id: SectionId): void {
  lastShown = id;
}

export const activityLabels: Record<string, string> = {
  'account.created': 'Account created',
  'account.email_verified': 'Email confirmed',
  'account.password_changed': 'Master password changed',
  'auth.signed_in': 'Signed in',
  'auth.failed': 'Failed sign-in attempt',
  'auth.new_device': 'New device approved',
  'auth.refresh_reuse': 'Session revoked (token reuse)',
  'device.removed': 'Device removed',
  'passkey.added': 'Passkey unlock set up',
  'passkey.removed': 'Passkey removed',
  'vault.created': 'Vault created',
  'vault.updated': 'Vault updated',
  'vault.deleted': 'Vault deleted',
  'member.joined': 'Joined the team',
  'member.confirmed': 'Confirmed by an administrator',
  'member.suspended': 'Suspended',
  'member.reactivated': 'Reactivated',
  'member.removed': 'Removed from the team',
  'member.left': 'Left the team to join another',
  'account.moved_to_individual': 'Moved to an Individual plan',
  'member.role_changed': 'Role changed',
  'vault.key_shared': 'Given access to a vault',
  'item.created': 'Item created',
  'item.deleted': 'Item deleted',
  'item.purged': 'Item removed for good',
  // Further codes the service records for the person, worded the same way.
  'account.email_changed': 'Email changed',
  'account.recovered': 'Account recovered',
  'account.closed': 'Account closing started',
  'member.invited': 'Invited someone',
  'member.reinvited': 'Sent an invitation again',
  'member.invitation_withdrawn': 'Withdrew an invitation',
  'member.recovery_started': 'Started a recovery',
  'group.saved': 'Group saved',
  'group.deleted': 'Group deleted',
  'vault.access_changed': 'Vault access changed',
  'vault.key_rotated': 'Vault given a new key',
  'team.renamed': 'Team renamed',
  'team.logo_changed': 'Team logo changed',
  'team.policies_changed': 'Policies changed',
  'team.recovery_key_created': 'Account recovery set up',
  'travel.on': 'Travel Mode turned on',
  'travel.off': 'Travel Mode turned off',
  'share.created': 'Share link created',
  'share.revoked': 'Share link turned off',
  'share.viewed': 'Share link opened',
  'file.uploaded': 'Attachment added',
  'file.deleted': 'Attachment deleted',
};

export const shortcuts: [string, string][] = [
  ['Quick find', 'Ctrl/⌘ K'],
  ['Search items', '/'],
  ['New item', 'N'],
  ['Lock', 'Ctrl/⌘ Shift L'],
  ['Hide or show the sidebar', 'Ctrl/⌘ \\'],
  ['Copy the password of the highlighted item', 'Ctrl/⌘ C'],
  ['Copy the username of the highlighted item', 'Ctrl/⌘ Shift C'],
  ['Close a dialog', 'Esc'],
];

// The closing date shown in the dialog: seven days from now.
export const closingDelayMs = 604800000;
