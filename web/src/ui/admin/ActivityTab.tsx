// The Activity tab: the organisation's log with a filter and a CSV export of everything loaded.
import { useState } from 'react';
import { Spinner } from '../components/bits';
import { useVaults } from '../data/vaults';
import { formatMoment } from '../dates';
import { downloadText, quotedCsvText, safeFileStem } from './csv';
import { useActivity } from './OverviewTab';
import type { TabProps } from './slot';
import { activityDetails, activityLabel, type ActivityEntry, type OrgRecord, type VaultName } from './wording';

export const maxShown = 300;

export interface ActivityLine {
  entry: ActivityEntry;
  label: string;
  details: string;
}

export function activityLines(entries: ActivityEntry[], org: OrgRecord, vaultName: VaultName): ActivityLine[] {
  return entries.map((entry) => ({ entry, label: activityLabel(entry.action), details: activityDetails(entry, org, vaultName) }));
}

export function filterLines(lines: ActivityLine[], filter: string): ActivityLine[] {
  const f = filter.toLowerCase();
  return lines.filter((l) => [l.entry.actor?.name ?? '', l.entry.actor?.email ?? '', l.label, l.details].join(' ').toLowerCase().includes(f)).slice(0, maxShown);
}

export function activityCsv(lines: ActivityLine[]): string {
  return quotedCsvText([
    ['When (UTC)', 'Who', 'Email', 'What', 'Details'],
    ...lines.map((l) => [l.entry.at, l.entry.actor?.name ?? '', l.entry.actor?.email ?? '', l.label, l.details]),
  ]);
}

export function ActivityTab({ org }: TabProps) {
  const vaults = useVaults();
  const entries = useActivity('activity-tab');
  const [filter, setFilter] = useState('');
  const lines = entries ? activityLines(entries, org, (id) => vaults.byId.get(id)?.name ?? null) : [];
  const shown = filterLines(lines, filter);
  return (
    <div className="admin-tab">
      <div className="btn-row">
        <input className="in" type="search" placeholder="Filter activity" aria-label="Filter activity" value={filter} onChange={(e) => setFilter(e.target.value)} />
        <button
          type="button"
          className="btn"
          disabled={!entries || entries.length === 0}
          onClick={() => downloadText(`${safeFileStem(org.team.name)} activity.csv`, activityCsv(lines))}
        >
          Export CSV
        </button>
      </div>
      <table className="table" data-testid="activity-table">
        <thead>
          <tr>
            <th>When</th>
            <th>Who</th>
            <th>What</th>
            <th>Details</th>
          </tr>
        </thead>
        <tbody>
          {!entries ? (
            <tr>
              <td colSpan={4}>
                <Spinner /> Loading…
              </td>
            </tr>
          ) : shown.length === 0 ? (
            <tr>
              <td colSpan={4} className="muted">
                No activity.
              </td>
            </tr>
          ) : (
            shown.map((l, i) => (
              <tr key={`${l.entry.at}-${i}`} data-testid="activity-row">
                <td>{formatMoment(l.entry.at)}</td>
                <td>{l.entry.actor?.name ? l.entry.actor.name : <span className="muted">Zentrovale Vault</span>}</td>
                <td>{l.label}</td>
                <td>{l.details}</td>
              </tr>
            ))
          )}
        </tbody>
      </table>
    </div>
  );
}
