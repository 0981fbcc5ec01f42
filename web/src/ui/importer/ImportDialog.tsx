// "Migrate your data": choose the app the data comes from, follow its export steps, choose the
// file, review where everything goes, and import with a progress bar. The core reads, plans and
// saves; this dialog holds only counts, names and progress, never the file's decoded items.
import { useEffect, useRef, useState } from 'react';
import type { ImportOutcome, ImportReview, ImportSource } from '../../core/commands.gen';
import { useApp } from '../AppContext';
import { errorText } from '../actions';
import { ModalDialog } from '../components/ModalDialog';
import { call } from '../coreCalls';
import { useCoreRead } from '../data/useCoreRead';
import { bytesToBase64, readBytes } from '../item/attachments';
import { useToast } from '../toast';
import { acceptFor, cancelledText, destinationText, matchingSources, matchLabel, plural, tileLetter, typeCounts } from './wording';

type Choice = 'match' | 'one';

function SourceScreen({ onChoose, onCancel }: { onChoose: (s: ImportSource) => void; onCancel: () => void }) {
  const list = useCoreRead('importSources', {}).value;
  const [search, setSearch] = useState('');
  const shown = matchingSources(list?.sources ?? [], search);
  return (
    <>
      <h2>Migrate your data</h2>
      <label className="field">
        <span>Where are your passwords or other data coming from?</span>
        <input type="search" className="in" autoFocus placeholder="Chrome, 1Password, LastPass…" value={search} onChange={(e) => setSearch(e.target.value)} />
      </label>
      {list && shown.length === 0 && <p className="muted">No match. Choose “A different password manager” and export a CSV file.</p>}
      {list?.groups.map((g) => {
        const inGroup = shown.filter((s) => s.group === g.id);
        if (inGroup.length === 0) return null;
        return (
          <section key={g.id} className="source-group">
            <h3>{g.label}</h3>
            <div className="source-grid">
              {inGroup.map((s) => (
                <button key={s.id} type="button" className="source-tile" onClick={() => onChoose(s)}>
                  <span className="source-square" style={{ background: g.color }} aria-hidden="true">
                    {tileLetter(s)}
                  </span>
                  <span>{s.name}</span>
                </button>
              ))}
            </div>
          </section>
        );
      })}
      <div className="modal-foot">
        <button type="button" className="btn" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </>
  );
}

function Progress({ done, total, onCancel }: { done: number; total: number; onCancel: () => void }) {
  return (
    <div className="import-progress" data-testid="import-progress">
      <p>
        Importing {done} of {total}…
      </p>
      <div className="import-bar" role="progressbar" aria-label="Items imported" aria-valuemin={0} aria-valuemax={total} aria-valuenow={done}>
        <div style={{ width: `${total ? (100 * done) / total : 0}%` }} />
      </div>
      <button type="button" className="btn sm" onClick={onCancel}>
        Cancel import
      </button>
    </div>
  );
}

interface ReviewProps {
  review: ImportReview;
  choice: Choice;
  skip: boolean;
  onChoice: (c: Choice) => void;
  onVault: (id: string) => void;
  onSkip: (skip: boolean) => void;
}

function Review({ review, choice, skip, onChoice, onVault, onSkip }: ReviewProps) {
  return (
    <div className="import-review" data-testid="import-review">
      <p>
        Found <strong>{review.count}</strong>
        {review.count === 1 ? ' item' : ' items'} in {review.fileName}
        {review.onePux && review.account ? ` (1Password account “${review.account}”)` : ''}:
      </p>
      <p className="muted">{typeCounts(review)}</p>
      {review.severalVaults && (
        <fieldset className="import-choice">
          <legend>Your 1Password vaults ({review.vaultNames.join(', ')})</legend>
          <label className="check">
            <input type="radio" name="import-choice" checked={choice === 'match'} onChange={() => onChoice('match')} />
            {matchLabel(review.organiser)}
          </label>
          <label className="check">
            <input type="radio" name="import-choice" checked={choice === 'one'} onChange={() => onChoice('one')} /> Put everything in one vault, tagged
            with its 1Password vault name
          </label>
        </fieldset>
      )}
      {review.showVaultPicker && (
        <label className="field">
          <span>Import into</span>
          <select className="in" value={review.selected} onChange={(e) => onVault(e.target.value)}>
            {review.vaults.map((v) => (
              <option key={v.id} value={v.id}>
                {v.name}
              </option>
            ))}
          </select>
        </label>
      )}
      <p className="small" data-testid="import-destinations">
        {destinationText(review)}
      </p>
      <label className="check">
        <input type="checkbox" checked={skip} onChange={(e) => onSkip(e.target.checked)} /> Skip items I already have (same title, username, website and
        password)
      </label>
      {review.warnings.length > 0 && (
        <div className="notice warn">
          {review.warnings.map((w) => (
            <p key={w}>{w}</p>
          ))}
        </div>
      )}
    </div>
  );
}

function Finished({ outcome, onDone }: { outcome: ImportOutcome; onDone: () => void }) {
  return (
    <>
      <h2>Import finished</h2>
      <p data-testid="import-summary">
        Added <strong>{outcome.saved}</strong>
        {outcome.saved === 1 ? ' item' : ' items'}
        {outcome.attachments > 0 && (
          <>
            {' '}
            with <strong>{outcome.attachments}</strong>
            {outcome.attachments === 1 ? ' attachment' : ' attachments'}
          </>
        )}
        {outcome.duplicates > 0 && `; skipped ${outcome.duplicates} you already had`}.
      </p>
      {outcome.problems.length > 0 && (
        <div className="notice warn">
          {outcome.problems.slice(0, 5).map((p) => (
            <p key={p}>{p}</p>
          ))}
        </div>
      )}
      <div className="notice">
        <span>
          <strong>Delete the export file now</strong> ({outcome.fileName}). It isn’t encrypted: anyone who gets it can read every password in it. Empty
          your trash or recycle bin too.
        </span>
      </div>
      <div className="modal-foot">
        <button type="button" className="btn primary" autoFocus onClick={onDone}>
          Done
        </button>
      </div>
    </>
  );
}

export function ImportDialog({ onClose }: { onClose: () => void }) {
  const { core } = useApp();
  const toast = useToast();
  const [source, setSource] = useState<ImportSource | null>(null);
  const [busy, setBusy] = useState<'reading' | 'importing' | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [review, setReview] = useState<ImportReview | null>(null);
  const [choice, setChoice] = useState<Choice>('match');
  const [vaultId, setVaultId] = useState<string | undefined>(undefined);
  const [skip, setSkip] = useState(true);
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [outcome, setOutcome] = useState<ImportOutcome | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const busyRef = useRef(busy);
  busyRef.current = busy;

  // Whatever the core read for this dialog is forgotten when it closes.
  useEffect(
    () => () => {
      void call(core, 'closeImport', {}).catch(() => {});
    },
    [core],
  );

  const close = () => {
    if (!busyRef.current) onClose();
  };

  const back = () => {
    setSource(null);
    setReview(null);
    setError(null);
    setChoice('match');
    setVaultId(undefined);
    void call(core, 'closeImport', {}).catch(() => {});
  };

  const readFile = async (file: File) => {
    setError(null);
    setReview(null);
    setBusy('reading');
    try {
      const base64 = bytesToBase64(await readBytes(file));
      const r = await call(core, 'importRead', { fileName: file.name, base64 });
      setChoice('match');
      setVaultId(r.selected || undefined);
      setReview(r);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(null);
      if (fileInput.current) fileInput.current.value = '';
    }
  };

  const choose = async (next: { choice?: Choice; vaultId?: string; skip?: boolean }) => {
    const c = next.choice ?? choice;
    const v = next.vaultId ?? vaultId;
    if (next.choice) setChoice(next.choice);
    if (next.vaultId) setVaultId(next.vaultId);
    if (next.skip !== undefined) setSkip(next.skip);
    if (next.choice || next.vaultId) {
      try {
        setReview(await call(core, 'importReview', { choice: c, vaultId: v }));
      } catch (e) {
        setError(errorText(e));
      }
    }
  };

  const runImport = async () => {
    if (!review) return;
    setBusy('importing');
    setError(null);
    setProgress({ done: 0, total: review.count });
    const stop = core.on('importProgress', (p) => setProgress(p));
    try {
      const o = await call(core, 'runImport', { choice, vaultId, skipDuplicates: skip });
      if (o.stopped) setError(o.stopped);
      else if (o.cancelled) setError(cancelledText(o));
      else {
        setOutcome(o);
        toast(`Imported ${plural(o.saved, ' item', ' items')}`);
      }
    } catch (e) {
      setError(errorText(e));
    } finally {
      stop();
      setBusy(null);
      setProgress(null);
    }
  };

  let body;
  if (outcome) {
    body = <Finished outcome={outcome} onDone={onClose} />;
  } else if (!source) {
    body = <SourceScreen onChoose={setSource} onCancel={close} />;
  } else {
    const reviewing = review && review.count > 0 && busy !== 'importing';
    body = (
      <>
        <h2>Import from {source.name}</h2>
        {!review && (
          <>
            <ol className="import-steps">
              {source.steps.map((s) => (
                <li key={s}>{s}</li>
              ))}
            </ol>
            <p className="small muted">
              Format: {source.file}. The file is read on this device; each item is encrypted before it’s saved. Menu names can differ a little between
              versions.
            </p>
            <label className={busy ? 'btn primary disabled' : 'btn primary'}>
              {busy === 'reading' ? 'Reading…' : 'Choose the export file'}
              <input
                ref={fileInput}
                type="file"
                className="file-input"
                disabled={!!busy}
                accept={acceptFor(source.kind)}
                data-testid="import-file"
                onChange={(e) => {
                  const file = e.target.files?.[0];
                  if (file) void readFile(file);
                }}
              />
            </label>
          </>
        )}
        {error && <div className="notice warn">{error}</div>}
        {reviewing && (
          <Review
            review={review}
            choice={choice}
            skip={skip}
            onChoice={(c) => void choose({ choice: c })}
            onVault={(v) => void choose({ vaultId: v })}
            onSkip={(s) => void choose({ skip: s })}
          />
        )}
        {busy === 'importing' && progress && <Progress done={progress.done} total={progress.total} onCancel={() => void call(core, 'cancelImport', {})} />}
        <div className="modal-foot">
          <button type="button" className="btn" disabled={!!busy} onClick={back}>
            Back
          </button>
          {review && review.count > 0 && (
            <button type="button" className="btn primary" disabled={!!busy || !review.ready} onClick={() => void runImport()}>
              {busy === 'importing' ? 'Importing…' : `Import ${plural(review.count, ' item', ' items')}`}
            </button>
          )}
        </div>
      </>
    );
  }

  return (
    <ModalDialog wide label="Migrate your data" onClose={close}>
      {body}
    </ModalDialog>
  );
}
