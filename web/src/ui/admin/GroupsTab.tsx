// The Groups tab: one card per group with its members and, for administrators, the shared vaults
// the group has a grant in.
import { useEffect, useState } from 'react';
import { useApp } from '../AppContext';
import { call } from '../coreCalls';
import { useVaults } from '../data/vaults';
import type { TabProps } from './slot';
import { displayName } from './wording';

// Per group id, the names of the held shared vaults that grant it access; a vault whose access
// list cannot be read is skipped.
function useGroupVaults(admin: boolean, vaultIds: string[]): Map<string, string[]> {
  const { core } = useApp();
  const vaults = useVaults();
  const [byGroup, setByGroup] = useState(new Map<string, string[]>());
  const key = vaultIds.join(',');
  useEffect(() => {
    if (!admin) return;
    let live = true;
    void (async () => {
      const out = new Map<string, string[]>();
      for (const id of key ? key.split(',') : []) {
        if (!vaults.byId.has(id)) continue;
        try {
          const { grants } = await call(core, 'vaultAccess', { vaultId: id });
          for (const g of grants) if (g.kind === 'group' && g.perms > 0) out.set(g.id, [...(out.get(g.id) ?? []), vaults.name(id)]);
        } catch (e) {
          console.warn('Could not read a vault’s access list:', e);
        }
      }
      if (live) setByGroup(out);
    })();
    return () => {
      live = false;
    };
  }, [core, admin, key, vaults]);
  return byGroup;
}

export function GroupsTab({ org, admin, open }: TabProps) {
  const groupVaults = useGroupVaults(
    admin,
    org.vaults.map((v) => v.id),
  );
  const nameOf = (id: string) => {
    const m = org.members.find((x) => x.accountId === id);
    return m ? displayName(m) : '';
  };
  return (
    <div className="admin-tab">
      {admin && (
        <div className="btn-row">
          <button type="button" className="btn primary" onClick={() => open({ k: 'group', groupId: null })}>
            New group
          </button>
        </div>
      )}
      {org.groups.length === 0 && (
        <div className="card padded">
          <p className="muted">No groups yet. Groups let you give several people the same vault access at once.</p>
        </div>
      )}
      {org.groups.map((g) => {
        const names = g.memberIds.map(nameOf).filter(Boolean);
        const n = g.memberIds.length;
        return (
          <div key={g.id} className="card padded group-card" data-testid="group-card">
            <h3>{g.name}</h3>
            <p className="small muted">
              {n} {n === 1 ? 'member' : 'members'}
            </p>
            <p className="small">{names.length ? names.join(', ') : 'No members yet'}</p>
            {admin && (
              <>
                <p className="small">Vaults: {(groupVaults.get(g.id) ?? []).join(', ') || 'none'}</p>
                <div className="btn-row">
                  <button type="button" className="btn sm" onClick={() => open({ k: 'group', groupId: g.id })}>
                    Edit
                  </button>
                  <GroupDelete groupId={g.id} name={g.name} open={open} />
                </div>
              </>
            )}
          </div>
        );
      })}
    </div>
  );
}

function GroupDelete({ groupId, name, open }: { groupId: string; name: string; open: TabProps['open'] }) {
  const { core } = useApp();
  return (
    <button
      type="button"
      className="btn sm danger"
      onClick={() =>
        open({
          k: 'ask',
          title: `Delete group “${name}”?`,
          text: 'People in it lose any vault access that came only from this group, and those vaults get new keys.',
          ok: 'Delete group',
          action: () => call(core, 'deleteGroup', { groupId }),
        })
      }
    >
      Delete
    </button>
  );
}
