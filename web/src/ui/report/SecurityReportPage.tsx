// The security report page: the score ring and counts, the breach check, tabs per issue kind and
// one row per item to look at. The core builds the report from every vault's items and re-reads
// follow each change; the page keeps only the selected tab.
import { useEffect, useState } from 'react';
import type { HealthReportView, HealthRow } from '../../core/commands.gen';
import { useApp } from '../AppContext';
import { errorText } from '../actions';
import { Badge, Spinner } from '../components/bits';
import { call } from '../coreCalls';
import { useCoreRead } from '../data/useCoreRead';
import { ItemLogo } from '../item/ItemLogo';
import type { ViewApi } from '../state/viewState';
import { useToast } from '../toast';
import { breachToast, scoreColor, summaryTitle } from './wording';
import { countOf } from '../browse/filters';

function ScoreRing({ score }: { score: number }) {
  const r = 34;
  const length = 2 * Math.PI * r;
  return (
    <div className="score-ring" role="img" aria-label={`Score ${score} out of 100`}>
      <svg width="88" height="88" viewBox="0 0 88 88" aria-hidden="true">
        <circle cx="44" cy="44" r={r} fill="none" stroke="var(--line)" strokeWidth="8" />
        <circle
          cx="44"
          cy="44"
          r={r}
          fill="none"
          stroke={scoreColor(score)}
          strokeWidth="8"
          strokeLinecap="round"
          strokeDasharray={`${(length * score) / 100} ${length}`}
          transform="rotate(-90 44 44)"
        />
      </svg>
      <span className="score-num" aria-hidden="true">
        <strong>{score}</strong>
        <span className="small muted">of 100</span>
      </span>
    </div>
  );
}

function Summary({ report, checking, onCheck }: { report: HealthReportView; checking: boolean; onCheck: () => void }) {
  const breached = report.counts['Breached'] ?? 0;
  return (
    <div className="card padded report-summary">
      <ScoreRing score={report.score} />
      <div className="report-facts">
        <h2 data-testid="report-title">{summaryTitle(report.label, report.toFix)}</h2>
        <div className="report-counts">
          <span data-testid="count-breached" style={report.breachChecked && breached > 0 ? { color: '#B91C1C' } : undefined}>
            {report.breachChecked ? breached : '—'} breached
          </span>
          <span data-testid="count-weak">{report.counts['Weak'] ?? 0} weak</span>
          <span data-testid="count-reused">{report.counts['Reused'] ?? 0} reused</span>
          <span data-testid="count-checked">{countOf(report.checked, 'password')} checked</span>
        </div>
        <button type="button" className="btn primary" disabled={checking} onClick={onCheck}>
          {checking ? (
            <>
              <Spinner /> Checking…
            </>
          ) : report.breachChecked ? (
            'Check again'
          ) : (
            'Check for breaches'
          )}
        </button>
        <p className="small muted">
          Checked on this device. Only the first 5 characters of a scrambled (hashed) form of each password are sent, which can’t be turned
          back into the password.
        </p>
      </div>
    </div>
  );
}

function IssueRow({ row, onOpen }: { row: HealthRow; onOpen: () => void }) {
  const facts = row.row ?? { icon: null, host: '', color: '#64748B', initial: (row.title.trim()[0] ?? '?').toUpperCase() };
  return (
    <li className="report-row" data-testid="report-row">
      <ItemLogo facts={facts} />
      <div className="report-row-text">
        <strong>{row.title}</strong>
        <div className="small muted">{row.issues.map((i) => i.detail).join(' ')}</div>
        <div className="report-badges">
          {row.issues.map((i, n) => (
            <Badge key={n} tone={i.tone}>
              {i.kind}
            </Badge>
          ))}
        </div>
      </div>
      <button type="button" className={row.fix ? 'btn sm primary' : 'btn sm'} onClick={onOpen}>
        {row.fix ? 'Fix' : 'Open'}
      </button>
    </li>
  );
}

export function SecurityReportPage({ api }: { api: ViewApi }) {
  const { core } = useApp();
  const toast = useToast();
  const [kind, setKind] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  const read = useCoreRead('healthReport', kind ? { kind } : {});
  const report = read.value;
  // A kind whose issues are all fixed has no tab any more: show everything again.
  const shownKind = kind && report?.kinds.some((k) => k.kind === kind) ? kind : null;
  useEffect(() => {
    if (kind && report && !shownKind) setKind(null);
  }, [kind, report, shownKind]);

  const check = async () => {
    setChecking(true);
    try {
      const { found } = await call(core, 'checkBreaches', {});
      const [text, bad] = breachToast(found);
      toast(text, bad);
    } catch (e) {
      toast(errorText(e), true);
    } finally {
      setChecking(false);
    }
  };

  return (
    <section className="page full report-page">
      <h1>Security report</h1>
      {!report ? (
        <p className="muted">
          <Spinner /> Loading…
        </p>
      ) : (
        <>
          <Summary report={report} checking={checking} onCheck={() => void check()} />
          <div className="tabs" role="tablist" aria-label="Issue type">
            <button type="button" role="tab" aria-selected={!shownKind} className={!shownKind ? 'tab current' : 'tab'} onClick={() => setKind(null)}>
              All ({report.total})
            </button>
            {report.kinds.map((k) => (
              <button
                key={k.kind}
                type="button"
                role="tab"
                aria-selected={shownKind === k.kind}
                className={shownKind === k.kind ? 'tab current' : 'tab'}
                onClick={() => setKind(k.kind)}
              >
                {k.kind} ({k.count})
              </button>
            ))}
          </div>
          {report.rows.length === 0 || (kind && !shownKind) ? (
            <p className="muted report-empty">{report.checked > 0 ? 'Nothing to fix. Nice work.' : 'Add some logins to see how strong your passwords are.'}</p>
          ) : (
            <ul className="report-rows">
              {report.rows.map((r) => (
                <IssueRow key={r.itemId} row={r} onOpen={() => api.open(r.itemId)} />
              ))}
            </ul>
          )}
        </>
      )}
    </section>
  );
}
