// The two collapsed history sections of the item view: former passwords, and earlier versions
// (loaded from the core the first time the section opens, again after the item changes).
import { useEffect, useState } from 'react';
import type { ItemEntry } from '../../core/commands.gen';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { copyToClipboard } from '../clipboard';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { call, type ItemVersionInfo } from '../coreCalls';
import { formatDate, formatMoment } from '../dates';
import { useToast } from '../toast';
import { maskedHistory, passwordHistory } from './fieldRows';

// Shown only where the vault allows copying, so each former password can be copied too.
export function PasswordHistory({ entry }: { entry: ItemEntry }) {
  const entries = passwordHistory(entry.item);
  const [shown, setShown] = useState<Set<number>>(new Set());
  const run = useRunAction();
  const toast = useToast();
  if (entries.length === 0) return null;
  return (
    <details className="item-section" data-testid="password-history">
      <summary>Password history ({entries.length})</summary>
      <ul className="history">
        {entries.map((e, i) => (
          <li key={`${e.t}-${i}`}>
            <span className="mono">{shown.has(i) ? e.v : maskedHistory}</span>
            <span className="muted small">until {formatDate(e.t)}</span>
            <button
              type="button"
              className="btn sm ghost"
              onClick={() => {
                const next = new Set(shown);
                if (next.has(i)) next.delete(i);
                else next.add(i);
                setShown(next);
              }}
            >
              {shown.has(i) ? 'Hide' : 'Reveal'}
            </button>
            <button
              type="button"
              className="btn sm ghost"
              onClick={() =>
                void run(async () => {
                  const suffix = await copyToClipboard(e.v);
                  toast(`Former password copied${suffix}`);
                })
              }
            >
              Copy
            </button>
          </li>
        ))}
      </ul>
    </details>
  );
}

export function VersionHistory({ entry, canRestore }: { entry: ItemEntry; canRestore: boolean }) {
  const { core } = useApp();
  const run = useRunAction();
  const toast = useToast();
  const [open, setOpen] = useState(false);
  const [versions, setVersions] = useState<ItemVersionInfo[] | null>(null);
  const [restoring, setRestoring] = useState<ItemVersionInfo | null>(null);

  // A new revision drops what was loaded; an open section loads again.
  useEffect(() => setVersions(null), [entry.id, entry.revision]);
  useEffect(() => {
    if (!open || versions) return;
    let live = true;
    call(core, 'itemVersions', { itemId: entry.id }).then(
      // the service lists the current revision too; only earlier ones are history
      (v) => live && setVersions(v.filter((x) => x.revision < entry.revision)),
      (e) => {
        if (!live) return;
        console.warn('Could not read the item history:', e);
        setVersions([]);
      },
    );
    return () => {
      live = false;
    };
  }, [core, open, versions, entry.id, entry.revision]);

  return (
    <details className="item-section" data-testid="item-history" onToggle={(e) => setOpen((e.target as HTMLDetailsElement).open)}>
      <summary>Item history</summary>
      {!versions ? (
        <p className="muted">Loading…</p>
      ) : versions.length === 0 ? (
        <p className="muted">No earlier versions yet.</p>
      ) : (
        <ul className="history">
          {versions.map((v) => (
            <li key={v.revision} data-testid="version">
              <span>
                {formatMoment(v.at)} · “{v.item.title}”
              </span>
              {canRestore && (
                <button type="button" className="btn sm" onClick={() => setRestoring(v)}>
                  Restore
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
      {restoring && (
        <ConfirmDialog
          title="Restore this version?"
          text={`The item goes back to how it was on ${formatMoment(restoring.at)}. The current version stays in its history.`}
          ok="Restore"
          onClose={() => setRestoring(null)}
          onOk={() =>
            run(async () => {
              await call(core, 'restoreVersion', { itemId: entry.id, revision: restoring.revision, baseRevision: entry.revision });
              toast('Version restored');
            })
          }
        />
      )}
    </details>
  );
}
