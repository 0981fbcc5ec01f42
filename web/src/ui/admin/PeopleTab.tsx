// The People tab: every member with role, status, vault count and groups, and for
// administrators the actions each row allows.
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { Badge } from '../components/bits';
import { call } from '../coreCalls';
import type { OrgMember } from './wording';
import { effectivePolicies } from './policies';
import { useToast } from '../toast';
import { useTrust } from '../trust/OrgTrust';
import type { TabProps } from './slot';
import { displayName, family, roleText, statusBadge } from './wording';

export const givenRoles = ['member', 'admin', 'guest'] as const;

// What an administrator may do with a row; the owner's row and one's own are never editable.
// Nobody recovers the owner, and only the owner recovers an administrator. An active member
// whose keys this device no longer trusts (`keysWarned`) is confirmed again, as at joining.
export function rowActions(m: OrgMember, viewer: { accountId: string; role: string }, admin: boolean, travelAllowed: boolean, keysWarned = false) {
  const self = m.accountId === viewer.accountId;
  const editable = admin && !self && m.role !== 'owner';
  const other = admin && !self && !!m.accountId;
  const recoverable = m.role !== 'owner' && (m.role !== 'admin' || viewer.role === 'owner');
  return {
    editable,
    confirm: editable && (m.status === 'pending' || (m.status === 'active' && keysWarned)),
    newLink: editable && m.status === 'invited',
    suspend: editable && m.status === 'active',
    reactivate: editable && m.status === 'suspended',
    recover: other && recoverable && m.status === 'active',
    travel: other && m.role !== 'owner' && (!!m.travel || travelAllowed),
    remove: editable,
  };
}

export function PeopleTab({ org, admin, reload, open }: TabProps) {
  const { core } = useApp();
  const run = useRunAction();
  const toast = useToast();
  const travelAllowed = effectivePolicies(org.team.policies).allowTravelMode;
  const word = family(org) ? 'family' : 'team';
  // Whose keys failed here; an administrator's are trusted again only on the owner's word.
  const warned = new Set(
    (useTrust()?.warnings ?? []).filter((w) => w.kind === 'member' || (w.kind === 'admin' && org.me.role === 'owner')).map((w) => w.accountId),
  );

  const act = async (action: () => Promise<unknown>, message: string) => {
    const ok = await run(async () => {
      await action();
      return true;
    });
    if (ok) toast(message);
    reload();
  };

  return (
    <div className="admin-tab">
      <div className="table-scroll" role="region" aria-label={org.team.plan === 'families' ? 'Family members' : 'People'} tabIndex={0}>
        <table className="table" data-testid="people-table">
          <thead>
            <tr>
              <th>Name</th>
              <th>Role</th>
              <th>Status</th>
              <th>Vaults</th>
              <th>Groups</th>
              {admin && (
                <th>
                  <span className="visually-hidden">Actions</span>
                </th>
              )}
            </tr>
          </thead>
          <tbody>
            {org.members.map((m) => {
              const a = rowActions(m, org.me, admin, travelAllowed, !!m.accountId && warned.has(m.accountId));
              const name = displayName(m);
              const id = m.accountId ?? m.email ?? '';
              const badge = statusBadge(m);
              const groups = org.groups.filter((g) => m.accountId && g.memberIds.includes(m.accountId)).map((g) => g.name);
              return (
                <tr key={id} data-testid="member-row">
                  <td>
                    <strong>{name}</strong>
                    {m.accountId === org.me.accountId ? ' (you)' : ''}
                    {m.name && <div className="small muted">{m.email}</div>}
                  </td>
                  <td>
                    {a.editable ? (
                      <select
                        className="in sm"
                        aria-label={`Role for ${name}`}
                        value={m.role}
                        onChange={(e) => {
                          const role = e.target.value as (typeof givenRoles)[number];
                          void act(() => call(core, 'setRole', { memberId: id, role }), `${name} is now ${roleText(org, role).toLowerCase()}`);
                        }}
                      >
                        {givenRoles.map((r) => (
                          <option key={r} value={r}>
                            {roleText(org, r)}
                          </option>
                        ))}
                      </select>
                    ) : (
                      roleText(org, m.role)
                    )}
                  </td>
                  <td>
                    {badge.text && <Badge tone={badge.tone}>{badge.text}</Badge>}
                    {m.recoveryStarted && <Badge tone="amber">Recovery started</Badge>}
                    {m.travel && <Badge tone="blue">Traveling</Badge>}
                  </td>
                  <td>{m.vaultCount ?? 0}</td>
                  <td>{groups.length ? groups.join(', ') : '—'}</td>
                  {admin && (
                    <td className="actions-cell">
                      <div className="row-actions">
                        {a.confirm && (
                          <button type="button" className="btn primary sm" data-testid="confirm-member" onClick={() => open({ k: 'confirm', member: m })}>
                            Confirm
                          </button>
                        )}
                        {a.newLink && (
                          <button type="button" className="btn sm" onClick={() => open({ k: 'invite', email: m.email, role: m.role })}>
                            Invite link
                          </button>
                        )}
                        {a.suspend && (
                          <button
                            type="button"
                            className="btn sm"
                            onClick={() =>
                              open({
                                k: 'ask',
                                title: `Suspend ${name}?`,
                                text: 'They’ll lose access to shared vaults right away and can’t sign in until you reactivate them. Their private vault stays theirs. Vaults they could open get new keys.',
                                ok: 'Suspend',
                                action: () => call(core, 'suspendMember', { accountId: m.accountId! }),
                              })
                            }
                          >
                            Suspend
                          </button>
                        )}
                        {a.reactivate && (
                          <button type="button" className="btn sm" onClick={() => void act(() => call(core, 'reactivateMember', { accountId: m.accountId! }), `${name} reactivated`)}>
                            Reactivate
                          </button>
                        )}
                        {a.recover &&
                          (m.recoveryReady ? (
                            <button type="button" className="btn sm" data-testid="recover-member" onClick={() => open({ k: 'recover', member: m })}>
                              {m.recoveryStarted ? 'New recovery code' : 'Recover'}
                            </button>
                          ) : (
                            <span className="muted small" title="Recovery is set up automatically the next time they unlock Vault.">
                              Recovery not ready
                            </span>
                          ))}
                        {a.travel && (
                          <button
                            type="button"
                            className="btn sm"
                            onClick={() =>
                              void act(() => call(core, 'setMemberTravel', { accountId: m.accountId!, on: !m.travel }), `Travel Mode ${m.travel ? 'off' : 'on'} for ${name}`)
                            }
                          >
                            {m.travel ? 'End Travel Mode' : 'Travel Mode'}
                          </button>
                        )}
                        {a.remove && (
                          <button
                            type="button"
                            className="btn sm danger"
                            onClick={() =>
                              open(
                                m.accountId
                                  ? {
                                      k: 'ask',
                                      title: `Remove ${name}?`,
                                      text: `They lose access to every shared vault in your ${word}, and those vaults get new keys. They keep their account and private vault on an Individual plan.`,
                                      ok: 'Remove',
                                      action: () => call(core, 'removeMember', { memberId: id }),
                                    }
                                  : {
                                      k: 'ask',
                                      title: `Withdraw the invitation for ${m.email}?`,
                                      text: 'Their invitation link stops working.',
                                      ok: 'Withdraw',
                                      action: () => call(core, 'removeMember', { memberId: id }),
                                    },
                              )
                            }
                          >
                            Remove
                          </button>
                        )}
                      </div>
                    </td>
                  )}
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
      <p className="small muted">Removing or suspending someone takes away their vault access straight away, and every vault they could open gets a new encryption key.</p>
    </div>
  );
}
