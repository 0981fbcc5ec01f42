// The administration page's one dialog at a time, and what every tab receives.
import type { OrgMember, OrgRecord } from './wording';

export type Slot =
  | { k: 'invite'; email?: string; role?: string }
  | { k: 'confirm'; member: OrgMember }
  | { k: 'recover'; member: OrgMember }
  | { k: 'group'; groupId: string | null }
  | { k: 'access'; vaultId: string }
  | { k: 'newVault' }
  | { k: 'orphan'; vaultId: string; items: number }
  | { k: 'ask'; title: string; text: string; ok: string; action: () => Promise<unknown> };

export type TabId = 'overview' | 'people' | 'groups' | 'vaults' | 'reports' | 'activity' | 'policies' | 'settings';

export interface TabProps {
  org: OrgRecord;
  admin: boolean;
  reload: () => void;
  open: (slot: Slot) => void;
  showTab: (tab: TabId) => void;
  openPage: (page: string) => void;
}

export function tabsFor(org: OrgRecord, admin: boolean): { id: TabId; label: string }[] {
  const fam = org.team.plan === 'families';
  const tabs: { id: TabId; label: string }[] = [
    { id: 'overview', label: 'Overview' },
    { id: 'people', label: fam ? 'Family members' : 'People' },
    { id: 'groups', label: 'Groups' },
    { id: 'vaults', label: 'Shared vaults' },
  ];
  if (admin) {
    tabs.push(
      { id: 'reports', label: 'Reports' },
      { id: 'activity', label: 'Activity' },
      { id: 'policies', label: 'Policies' },
      { id: 'settings', label: fam ? 'Family settings' : 'Team settings' },
    );
  }
  return tabs;
}

export function shownTab(tab: TabId, org: OrgRecord, admin: boolean): TabId {
  return tabsFor(org, admin).some((t) => t.id === tab) ? tab : 'overview';
}
