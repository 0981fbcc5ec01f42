// Who may use a shared vault: everyone in the organisation, groups and single people, each with
// an access level; plus the vault's own settings and deleting it.
import { useEffect, useState } from 'react';
import { useApp } from '../AppContext';
import { useBusyAction, useRunAction } from '../actions';
import { Spinner } from '../components/bits';
import { ModalDialog } from '../components/ModalDialog';
import { call } from '../coreCalls';
import type { OrgRecord } from '../admin/wording';
import { useCoreRead } from '../data/useCoreRead';
import { useVaults } from '../data/vaults';
import { displayName, orgWord, roleText } from '../admin/wording';
import { useToast } from '../toast';
import { grantList, parentLabels, splitGrants, type SplitGrants } from './access';
import { AccessPicker } from './AccessPicker';
import { DeleteVaultCard } from './DeleteVaultCard';
import { ParentVaultPicker } from './ParentVaultPicker';
import { useVaultFields } from './useVaultFields';

interface VaultAccessDialogProps {
  vaultId: string;
  onClose: () => void;
  onDeleted: () => void;
}

function membersWord(n: number): string {
  return `${n} ${n === 1 ? 'member' : 'members'}`;
}

export function VaultAccessDialog({ vaultId, onClose, onDeleted }: VaultAccessDialogProps) {
  const { core } = useApp();
  const run = useRunAction();
  const toast = useToast();
  const vaults = useVaults();
  const vault = vaults.byId.get(vaultId);
  const parents = useCoreRead('parentOptions', { vaultId }).value;
  const [org, setOrg] = useState<OrgRecord | null>(null);
  const [access, setAccess] = useState<SplitGrants | null>(null);
  const { name, setName, description, setDescription, travelSafe, setTravelSafe, parentId, setParentId } = useVaultFields(vault);
  const [busy, act] = useBusyAction();

  useEffect(() => {
    let live = true;
    void run(async () => {
      const [team, access] = await Promise.all([call(core, 'team', {}), call(core, 'vaultAccess', { vaultId })]);
      if (!live) return;
      setOrg(team);
      setAccess(splitGrants(access.grants));
    });
    return () => {
      live = false;
    };
  }, [core, run, vaultId]);

  const vaultName = vault?.name ?? '';
  const options = parentLabels(parents?.options);
  const inside = vaults.list.filter((v) => v.parentId === vaultId).map((v) => v.name);
  const word = org ? orgWord(org) : 'team';
  const people = (org?.members ?? []).filter((m) => m.accountId && m.role !== 'owner' && m.role !== 'admin');

  const setValue = (kind: 'everyone' | 'groups' | 'members', id: string, value: number) =>
    setAccess((a) => (a ? (kind === 'everyone' ? { ...a, everyone: value } : { ...a, [kind]: { ...a[kind], [id]: value } }) : a));

  const save = async () => {
    if (!access || !org || !vault) return;
    const done = await act(async () => {
      await call(core, 'updateVault', { vaultId, name: name.trim() || vault.name, description: description.trim(), travelSafe, parentId });
      const grants = grantList(
        access,
        org.groups.map((g) => g.id),
        people.map((m) => m.accountId!),
      );
      await call(core, 'setVaultAccess', { vaultId, grants });
    });
    if (!done) return;
    toast('Access updated');
    onClose();
  };

  const personLine = (m: (typeof people)[number]) => {
    let line = m.email;
    if (m.status === 'pending') line += ' · awaiting confirmation';
    else if (m.status !== 'active') line += ` · ${m.status}`;
    if (m.role === 'guest') line += ' · guest';
    return line;
  };

  const owners = org ? roleText(org, 'owner') : 'Owner';
  const admins = org ? roleText(org, 'admin').toLowerCase() : 'administrator';

  return (
    <ModalDialog onClose={onClose} wide label={`Manage access: ${vaultName}`}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <h2>{vaultName}</h2>
        <div className="field-pair">
          <div className="field">
            <label htmlFor="avn">Name</label>
            <input id="avn" className="in" required maxLength={80} value={name} onChange={(e) => setName(e.target.value)} />
          </div>
          <div className="field">
            <label htmlFor="avd">Description</label>
            <input id="avd" className="in" maxLength={200} value={description} onChange={(e) => setDescription(e.target.value)} />
          </div>
        </div>
        <label className="check">
          <input type="checkbox" checked={travelSafe} onChange={(e) => setTravelSafe(e.target.checked)} /> Safe for travel{' '}
          <span className="muted small">(stays on devices when Travel Mode is on)</span>
        </label>
        {inside.length > 0 && <p className="small muted">Inside this vault: {inside.join(', ')}.</p>}
        {(options.length > 0 || vault?.parentId) && <ParentVaultPicker value={parentId} onChange={setParentId} options={options} />}
        {!access || !org ? (
          <p className="muted">
            <Spinner /> Loading who can use this vault…
          </p>
        ) : (
          <div className="access-rows" data-testid="access-rows">
            <div className="access-row">
              <div className="access-who">
                <strong>Everyone in the {word} (except guests)</strong>
              </div>
              <AccessPicker value={access.everyone} onChange={(v) => setValue('everyone', '', v)} label={`Access for everyone in the ${word}`} />
            </div>
            {org.groups.length > 0 && (
              <>
                <h3 className="lbl">Groups</h3>
                {org.groups.map((g) => (
                  <div key={g.id} className="access-row">
                    <div className="access-who">
                      <strong>{g.name}</strong>
                      <span className="small muted">{membersWord(g.memberIds.length)}</span>
                    </div>
                    <AccessPicker value={access.groups[g.id] ?? 0} onChange={(v) => setValue('groups', g.id, v)} label={`Access for group ${g.name}`} />
                  </div>
                ))}
              </>
            )}
            <h3 className="lbl">People</h3>
            {people.length === 0 && <p className="small muted">No other members yet.</p>}
            {people.map((m) => (
              <div key={m.accountId} className="access-row" data-testid="access-person">
                <div className="access-who">
                  <strong>{displayName(m)}</strong>
                  <span className="small muted">{personLine(m)}</span>
                </div>
                <AccessPicker value={access.members[m.accountId!] ?? 0} onChange={(v) => setValue('members', m.accountId!, v)} label={`Access for ${displayName(m)}`} />
              </div>
            ))}
          </div>
        )}
        <p className="small muted">
          {owners}s and {admins}s always manage every shared vault. Taking access away gives the vault a new key, so the person can’t open anything in it again.
        </p>
        <div className="modal-foot">
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="btn primary" disabled={busy || !access || !org}>
            {busy ? (
              <>
                <Spinner /> Saving…
              </>
            ) : (
              'Save access'
            )}
          </button>
        </div>
      </form>
      {vault && !vault.isPrimary && (
        <div className="modal-cards">
          <DeleteVaultCard
            vaultId={vaultId}
            name={vault.name}
            inside={inside}
            onDeleted={() => {
              onDeleted();
              onClose();
            }}
          />
        </div>
      )}
    </ModalDialog>
  );
}
