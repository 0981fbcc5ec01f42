// The Reports tab: the health of the shared vaults, whether recovery is on, the people with their
// last sign-in, and who may use which vault, each exportable as CSV.
import { useEffect, useState } from 'react';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { Badge, Spinner } from '../components/bits';
import { call, type OrgReports } from '../coreCalls';
import type { OrgMember, OrgRecord } from './wording';
import { accessLevelLabel } from '../data/perms';
import { useCoreRead } from '../data/useCoreRead';
import { useVaults } from '../data/vaults';
import { formatMoment } from '../dates';
import { csvText, downloadText } from './csv';
import type { TabProps } from './slot';
import { displayName, roleText, statusBadge } from './wording';
import { countOf } from '../browse/filters';

type VaultNameOf = (id: string) => string | null;

export function peopleCsv(org: OrgRecord, reports: OrgReports): string {
  const people = org.members.filter((m) => m.accountId);
  return csvText([
    ['Name', 'Email', 'Role', 'Status', 'Shared vaults', 'Last sign-in (UTC)', 'Recovery ready', 'Travel Mode'],
    ...people.map((m) => {
      const r = reports.people.find((p) => p.accountId === m.accountId);
      return [m.name ?? '', m.email ?? '', roleText(org, m.role), m.status ?? '', String(m.vaultCount ?? 0), r?.lastSeenAt ?? '', r?.recoveryReady ? 'Yes' : 'No', r?.travel ? 'On' : 'Off'];
    }),
  ]);
}

function permsOf(reports: OrgReports, vaultId: string, accountId: string): number {
  return reports.access.find((a) => a.vaultId === vaultId && a.accountId === accountId)?.perms ?? 0;
}

export function accessCsv(org: OrgRecord, reports: OrgReports, vaultName: VaultNameOf): string {
  const people = org.members.filter((m) => m.accountId);
  return csvText([
    ['Vault', ...people.map(displayName)],
    ...org.vaults.map((v) => [vaultName(v.id) ?? 'Vault you can’t open', ...people.map((m) => {
      const p = permsOf(reports, v.id, m.accountId!);
      return p ? accessLevelLabel(p) : '';
    })]),
  ]);
}

// The security report over the items of the organisation's shared vaults this viewer holds.
function HealthCards({ org }: { org: OrgRecord }) {
  const health = useCoreRead('healthReport', { vaultIds: org.vaults.map((v) => v.id), rows: false }).value;
  if (!health) return null;
  const card = (label: string, value: number, sub?: string) => (
    <div className="stat" data-testid={`health-${label}`}>
      <span className="num">{value}</span>
      <span className="lbl">{label}</span>
      {sub && <span className="small muted">{sub}</span>}
    </div>
  );
  return (
    <div className="stats">
      {card('Shared vault health', health.score, `${countOf(health.checked, 'password')} checked`)}
      {card('Weak', health.counts['Weak'] ?? 0)}
      {card('Reused', health.counts['Reused'] ?? 0)}
      {card('Two-factor available', health.counts['Two-factor available'] ?? 0)}
      {card('Unsecured', health.counts['Unsecured website'] ?? 0)}
    </div>
  );
}

export function ReportsTab({ org }: TabProps) {
  const { core } = useApp();
  const run = useRunAction();
  const vaults = useVaults();
  const [reports, setReports] = useState<OrgReports | null>(null);
  useEffect(() => {
    let live = true;
    void run(async () => {
      const r = await call(core, 'teamReports', {});
      if (live) setReports(r);
    });
    return () => {
      live = false;
    };
  }, [core, run]);
  const vaultName: VaultNameOf = (id) => vaults.byId.get(id)?.name ?? null;
  const people: OrgMember[] = org.members.filter((m) => m.accountId);

  if (!reports) {
    return (
      <div className="admin-tab">
        <p className="muted">
          <Spinner /> Loading…
        </p>
      </div>
    );
  }
  return (
    <div className="admin-tab">
      <HealthCards org={org} />
      {!reports.recovery.enabled && (
        <p className="notice warn">Account recovery isn’t set up yet. It turns on automatically the next time an owner or administrator unlocks Vault on this plan.</p>
      )}
      <div className="card padded">
        <div className="card-head">
          <h3>People</h3>
          <button type="button" className="btn sm" onClick={() => downloadText(`${org.team.name} people.csv`, peopleCsv(org, reports))}>
            Export CSV
          </button>
        </div>
        <table className="table">
          <thead>
            <tr>
              <th>Name</th>
              <th>Role</th>
              <th>Status</th>
              <th>Shared vaults</th>
              <th>Last sign-in</th>
              <th>Recovery ready</th>
              <th>Travel Mode</th>
            </tr>
          </thead>
          <tbody>
            {people.map((m) => {
              const r = reports.people.find((p) => p.accountId === m.accountId);
              const b = statusBadge(m);
              return (
                <tr key={m.accountId}>
                  <td>
                    <strong>{displayName(m)}</strong>
                    {m.name && <div className="small muted">{m.email}</div>}
                  </td>
                  <td>{roleText(org, m.role)}</td>
                  <td>
                    <Badge tone={b.tone}>{b.text}</Badge>
                  </td>
                  <td>{m.vaultCount ?? 0}</td>
                  <td>{formatMoment(r?.lastSeenAt)}</td>
                  <td>{r?.recoveryReady ? 'Yes' : <span className="muted">Not yet</span>}</td>
                  <td>{r?.travel ? 'On' : 'Off'}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
      <div className="card padded">
        <div className="card-head">
          <h3>Vault access</h3>
          <button type="button" className="btn sm" onClick={() => downloadText(`${org.team.name} vault access.csv`, accessCsv(org, reports, vaultName))}>
            Export CSV
          </button>
        </div>
        <div className="table-scroll">
          <table className="table">
            <thead>
              <tr>
                <th>Vault</th>
                {people.map((m) => (
                  <th key={m.accountId}>{m.name || m.email}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {org.vaults.map((v) => (
                <tr key={v.id}>
                  <td>
                    <strong>{vaultName(v.id) ?? 'Vault you can’t open'}</strong>
                    <div className="small muted">{countOf(v.items, 'item')}</div>
                  </td>
                  {people.map((m) => {
                    const p = permsOf(reports, v.id, m.accountId!);
                    return <td key={m.accountId}>{p ? accessLevelLabel(p) : <span className="muted">—</span>}</td>;
                  })}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      </div>
    </div>
  );
}
