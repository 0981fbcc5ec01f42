// The Overview tab: counts, the administrators' setup checklist, people waiting to be confirmed,
// a pointer to the security report and the recent activity.
import { useEffect, useState } from 'react';
import { useApp } from '../AppContext';
import { call } from '../coreCalls';
import type { ActivityEntry } from './wording';
import { useVaults } from '../data/vaults';
import { formatMoment } from '../dates';
import type { TabProps } from './slot';
import { OrgFingerprintCard, TrustWarnings, useTrust } from '../trust/OrgTrust';
import { activityDetails, activityLabel, activitySentence, displayName, family, peopleWord, recentActivity } from './wording';

function Stat({ label, value, warn = false }: { label: string; value: number; warn?: boolean }) {
  return (
    <div className={warn ? 'stat warn' : 'stat'}>
      <span className="num">{value}</span>
      <span className="lbl">{label}</span>
    </div>
  );
}

// The organisation's activity, read again when `key` changes (null: not read).
export function useActivity(key: string | null): ActivityEntry[] | null {
  const { core } = useApp();
  const [entries, setEntries] = useState<ActivityEntry[] | null>(null);
  useEffect(() => {
    if (key === null) return;
    let live = true;
    call(core, 'teamActivity', {}).then(
      (list) => live && setEntries(Array.isArray(list) ? list : []),
      (e) => {
        console.warn('Could not read the activity:', e);
        if (live) setEntries([]);
      },
    );
    return () => {
      live = false;
    };
  }, [core, key]);
  return entries;
}

export function OverviewTab({ org, admin, open, showTab, openPage }: TabProps) {
  const { state } = useApp();
  const vaults = useVaults();
  const fam = family(org);
  const count = (f: (s: string, r: string) => boolean) => org.members.filter((m) => f(m.status ?? '', m.role)).length;
  const pending = org.members.filter((m) => m.status === 'pending');
  const suspended = count((s) => s === 'suspended');
  const activity = useActivity(admin ? JSON.stringify(org) : null);
  const trust = useTrust();

  const steps = [
    {
      title: 'Account recovery',
      text: `So you can help ${peopleWord(org)} who forget their master password.`,
      done: !!state.me?.team?.recovery,
      button: 'Details',
      act: () => showTab('reports'),
    },
    { title: 'Create a shared vault', text: 'A place for the logins everyone needs.', done: org.vaults.length > 0, button: 'New vault', act: () => open({ k: 'newVault' }) },
    { title: fam ? 'Invite your family' : 'Invite your team', text: 'Each person joins with their own master password.', done: org.members.length > 1, button: 'Invite', act: () => open({ k: 'invite' }) },
    {
      title: 'Review policies',
      text: 'Master password length, auto-lock, sharing and export.',
      done: Object.keys(org.team.policies ?? {}).length > 0,
      button: 'Review',
      act: () => showTab('policies'),
    },
  ];
  const done = steps.filter((s) => s.done).length;
  const vaultName = (id: string) => vaults.byId.get(id)?.name ?? null;

  return (
    <div className="admin-tab">
      <div className="stats">
        <Stat label={fam ? 'Family members' : 'Members'} value={count((s) => s === 'active')} />
        <Stat label="Awaiting confirmation" value={pending.length} warn={pending.length > 0} />
        <Stat label="Invited" value={count((s) => s === 'invited')} />
        {suspended > 0 && <Stat label="Suspended" value={suspended} />}
        <Stat label="Guests" value={count((_, r) => r === 'guest')} />
        <Stat label="Shared vaults" value={org.vaults.length} />
      </div>

      {admin && done < steps.length && (
        <div className="card padded" data-testid="setup-checklist">
          <h3>Set up your {fam ? 'family' : 'team'}</h3>
          <p className="small muted">
            {done} of {steps.length} done
          </p>
          <div className="progress" role="progressbar" aria-label="Setup steps done" aria-valuemin={0} aria-valuemax={steps.length} aria-valuenow={done}>
            <div style={{ width: `${(done / steps.length) * 100}%` }} />
          </div>
          <ul className="checklist">
            {steps.map((s) => (
              <li key={s.title} className={s.done ? 'step done' : 'step'}>
                <span className="step-mark" aria-hidden="true">
                  {s.done ? '✓' : ''}
                </span>
                <span className="step-text">
                  <strong>{s.title}</strong>
                  <span className="small muted">{s.done ? 'Done' : s.text}</span>
                </span>
                {!s.done && (
                  <button type="button" className="btn sm" onClick={s.act}>
                    {s.button}
                  </button>
                )}
              </li>
            ))}
          </ul>
        </div>
      )}

      {admin && <TrustWarnings trust={trust} only={['recovery', 'admin', 'member']} />}
      <OrgFingerprintCard trust={trust} asOwner={trust?.root?.accountId === state.me?.account.id} />

      {admin && pending.length > 0 && (
        <div className="card padded">
          <h3>Confirm new {peopleWord(org)}</h3>
          <p className="small">They’ve created accounts. Confirming gives them the keys to the vaults they’re allowed to use.</p>
          {pending.map((m) => (
            <div key={m.accountId ?? m.email} className="admin-row">
              <span className="grow">
                <strong>{displayName(m)}</strong> <span className="muted small">{m.email}</span>
              </span>
              <button type="button" className="btn primary sm" data-testid="confirm-member" onClick={() => open({ k: 'confirm', member: m })}>
                Confirm
              </button>
            </div>
          ))}
        </div>
      )}

      <div className="card padded">
        <h3>Strengthen your security</h3>
        <p className="small">Check the passwords in the vaults you can open for weak, reused and old passwords.</p>
        <button type="button" className="btn sm" onClick={() => openPage('health')}>
          Open security report
        </button>
      </div>

      {admin && (
        <div className="card padded">
          <h3>Recent activity</h3>
          {activity && recentActivity(activity).length === 0 && <p className="muted small">Nothing yet.</p>}
          <ul className="activity-list">
            {recentActivity(activity ?? []).map((e, i) => (
              <li key={`${e.at}-${i}`}>
                <strong>{e.actor?.name || 'Zentrovale Vault'}</strong> {activitySentence(activityLabel(e.action), activityDetails(e, org, vaultName))} · {formatMoment(e.at)}
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}
