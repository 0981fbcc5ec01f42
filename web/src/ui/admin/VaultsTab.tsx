// The Shared vaults tab: the organisation's shared vaults with their items, people and the
// viewer's access; managing access, and deleting a vault nobody can open any more.
import { Badge } from '../components/bits';
import { accessLevelLabel, has } from '../data/perms';
import { useVaults } from '../data/vaults';
import type { OrgVault } from './wording';
import type { TabProps } from './slot';

// Top-level rows (parent not listed) each followed by the listed vaults directly inside them.
export function vaultRows(vaults: OrgVault[]): { vault: OrgVault; child: boolean }[] {
  const listed = new Set(vaults.map((v) => v.id));
  const out: { vault: OrgVault; child: boolean }[] = [];
  for (const v of vaults) {
    if (v.parentId && listed.has(v.parentId)) continue;
    out.push({ vault: v, child: false });
    for (const c of vaults) if (c.parentId === v.id) out.push({ vault: c, child: true });
  }
  return out;
}

export function VaultsTab({ org, admin, open }: TabProps) {
  const held = useVaults();
  const listed = admin ? org.vaults : org.vaults.filter((v) => held.byId.has(v.id));
  const rows = vaultRows(listed);
  return (
    <div className="admin-tab">
      {admin && (
        <div className="btn-row">
          <button type="button" className="btn primary" data-testid="new-shared-vault" onClick={() => open({ k: 'newVault' })}>
            New shared vault
          </button>
        </div>
      )}
      {rows.length === 0 ? (
        <div className="card padded">
          <p className="muted">No shared vaults yet.</p>
        </div>
      ) : (
        <table className="table">
          <thead>
            <tr>
              <th>Vault</th>
              <th>Items</th>
              <th>People with access</th>
              <th>Your access</th>
              <th>
                <span className="visually-hidden">Actions</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {rows.map(({ vault: v, child }) => {
              const mine = held.byId.get(v.id);
              const name = mine?.name ?? 'Vault you can’t open';
              return (
                <tr key={v.id} data-testid="shared-vault-row" className={child ? 'child' : undefined}>
                  <td>
                    <strong>{child ? `↳ ${name}` : name}</strong>
                    {admin && v.keyHolders === 0 ? (
                      <div className="small muted">Nobody has the key to this vault, so it can’t be opened or shared. You can delete it.</div>
                    ) : (
                      mine?.description && <div className="small muted">{mine.description}</div>
                    )}
                  </td>
                  <td>{v.items}</td>
                  <td>
                    {v.people}
                    {v.everyone && <Badge tone="green">Everyone</Badge>}
                    {v.waiting > 0 && <Badge tone="amber">{v.waiting} waiting</Badge>}
                  </td>
                  <td>
                    {mine ? accessLevelLabel(mine.perms) : 'No access'}
                    {v.travelSafe && <Badge tone="blue">Safe for travel</Badge>}
                  </td>
                  <td className="actions-cell">
                    <div className="row-actions">
                      {mine && has(mine.perms, 'manage') && (
                        <button type="button" className="btn sm" data-testid="manage-access" onClick={() => open({ k: 'access', vaultId: v.id })}>
                          Manage access
                        </button>
                      )}
                      {admin && !mine && v.keyHolders === 0 && (
                        <button type="button" className="btn sm danger" data-testid="delete-orphan" onClick={() => open({ k: 'orphan', vaultId: v.id, items: v.items })}>
                          Delete
                        </button>
                      )}
                    </div>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
    </div>
  );
}
