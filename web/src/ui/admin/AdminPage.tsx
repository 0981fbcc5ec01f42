// The administration page: the organisation's name, its tabs and one dialog slot. The record is
// fetched on opening and every five seconds while the window is visible.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { Spinner } from '../components/bits';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { call } from '../coreCalls';
import type { OrgRecord } from './wording';
import { NewVaultDialog } from '../vaults/NewVaultDialog';
import { VaultAccessDialog } from '../vaults/VaultAccessDialog';
import { ActivityTab } from './ActivityTab';
import { ConfirmMemberDialog } from './ConfirmMemberDialog';
import { GroupDialog } from './GroupDialog';
import { GroupsTab } from './GroupsTab';
import { InviteDialog } from './InviteDialog';
import { OrphanVaultDialog } from './OrphanVaultDialog';
import { OverviewTab } from './OverviewTab';
import { PeopleTab } from './PeopleTab';
import { PoliciesTab } from './PoliciesTab';
import { RecoverMemberDialog } from './RecoverMemberDialog';
import { ReportsTab } from './ReportsTab';
import { SettingsTab } from './SettingsTab';
import { shownTab, tabsFor, type Slot, type TabId, type TabProps } from './slot';
import { VaultsTab } from './VaultsTab';
import { family } from './wording';
import type { ViewApi } from '../state/viewState';

export const refreshMs = 5000;

export function useOrgRecord(): { org: OrgRecord | null; reload: () => void } {
  const { core } = useApp();
  const [org, setOrg] = useState<OrgRecord | null>(null);
  const asked = useRef(0);
  const reload = useCallback(() => {
    const ticket = ++asked.current;
    call(core, 'team', {}).then(
      (o) => ticket === asked.current && setOrg(o),
      (e) => console.warn('Could not read the organisation:', e),
    );
  }, [core]);
  useEffect(() => {
    reload();
    const stop = core.on('teamChanged', reload);
    const timer = setInterval(() => {
      if (document.visibilityState === 'visible') reload();
    }, refreshMs);
    return () => {
      clearInterval(timer);
      stop();
    };
  }, [core, reload]);
  return { org, reload };
}

export function AdminPage({ api }: { api: ViewApi }) {
  const { org, reload } = useOrgRecord();
  const run = useRunAction();
  const [tab, setTab] = useState<TabId>('overview');
  const [slot, setSlot] = useState<Slot | null>(null);

  if (!org) {
    return (
      <section className="page full admin-page">
        <p className="muted">
          <Spinner /> Loading…
        </p>
      </section>
    );
  }

  const admin = org.me.admin;
  const fam = family(org);
  const close = () => {
    setSlot(null);
    reload();
  };
  const props: TabProps = { org, admin, reload, open: setSlot, showTab: setTab, openPage: (page) => api.set({ page, sel: null }) };
  const current = shownTab(tab, org, admin);

  return (
    <section className="page full admin-page" data-testid="admin-page">
      <div className="admin-head">
        <h1>{org.team.name}</h1>
        {admin && (
          <button type="button" className="btn primary" data-testid="invite-open" onClick={() => setSlot({ k: 'invite' })}>
            Invite {fam ? 'family member' : 'people'}
          </button>
        )}
      </div>
      <div className="tabs" role="tablist">
        {tabsFor(org, admin).map((t) => (
          <button key={t.id} type="button" role="tab" aria-selected={t.id === current} className={t.id === current ? 'tab current' : 'tab'} data-testid={`tab-${t.id}`} onClick={() => setTab(t.id)}>
            {t.label}
          </button>
        ))}
      </div>
      <div role="tabpanel">
        {current === 'overview' && <OverviewTab {...props} />}
        {current === 'people' && <PeopleTab {...props} />}
        {current === 'groups' && <GroupsTab {...props} />}
        {current === 'vaults' && <VaultsTab {...props} />}
        {current === 'reports' && <ReportsTab {...props} />}
        {current === 'activity' && <ActivityTab {...props} />}
        {current === 'policies' && <PoliciesTab {...props} />}
        {current === 'settings' && <SettingsTab {...props} />}
      </div>
      {slot?.k === 'invite' && <InviteDialog org={org} email={slot.email} role={slot.role} onClose={close} />}
      {slot?.k === 'confirm' && <ConfirmMemberDialog org={org} member={slot.member} onClose={close} />}
      {slot?.k === 'recover' && <RecoverMemberDialog org={org} member={slot.member} onClose={close} />}
      {slot?.k === 'group' && <GroupDialog org={org} groupId={slot.groupId} onClose={close} />}
      {slot?.k === 'access' && <VaultAccessDialog vaultId={slot.vaultId} onClose={close} onDeleted={reload} />}
      {slot?.k === 'newVault' && <NewVaultDialog shared onClose={close} onCreated={(id) => setSlot({ k: 'access', vaultId: id })} />}
      {slot?.k === 'orphan' && <OrphanVaultDialog vaultId={slot.vaultId} items={slot.items} onClose={close} />}
      {slot?.k === 'ask' && (
        <ConfirmDialog
          title={slot.title}
          text={slot.text}
          ok={slot.ok}
          danger
          onClose={close}
          onOk={() => run(slot.action)}
        />
      )}
    </section>
  );
}
