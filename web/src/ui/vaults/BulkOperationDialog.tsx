// One change to many selected items: an optional form, then the run with its progress, the
// slow-service countdown and Stop. The run itself is the core's `bulkApply`.
import { useEffect, useRef, useState } from 'react';
import { useApp } from '../AppContext';
import { ModalDialog } from '../components/ModalDialog';
import { errorText } from '../actions';
import { call } from '../coreCalls';
import { useCoreRead } from '../data/useCoreRead';
import { TargetVaultField, targetOptions } from '../item/MoveCopyDialog';
import { useToast } from '../toast';
import { bulkOps, formSentence, outcomeToast, progressLine, slowNotice, type BulkOp, type BulkProgress } from './bulk';

interface BulkOperationDialogProps {
  op: BulkOp;
  ids: string[];
  onDone: () => void;
}

export function BulkOperationDialog({ op, ids, onDone }: BulkOperationDialogProps) {
  const info = bulkOps[op];
  const { core } = useApp();
  const toast = useToast();
  const tree = useCoreRead('vaultTree', op === 'move' ? { scope: 'all' } : null).value;
  const [running, setRunning] = useState(info.confirm === null);
  const [tag, setTag] = useState('');
  const [target, setTarget] = useState('');
  const [progress, setProgress] = useState<BulkProgress>({ processed: 0, done: 0, skipped: 0, failed: 0, total: ids.length });
  const [countdown, setCountdown] = useState(0);
  const started = useRef(false);

  useEffect(() => {
    if (!running || started.current) return;
    started.current = true;
    const stopProgress = core.on('bulkProgress', setProgress);
    const stopCountdown = core.on('bulkRetryCountdown', ({ seconds }) => setCountdown(seconds));
    void (async () => {
      try {
        const outcome = await call(core, 'bulkApply', { op, ids, ...(op === 'tag' ? { tag: tag.trim() } : {}), ...(op === 'move' ? { targetVaultId: target } : {}) });
        const t = outcomeToast(op, outcome);
        toast(t.text, t.bad);
      } catch (e) {
        toast(errorText(e), true);
      } finally {
        stopProgress();
        stopCountdown();
        onDone();
      }
    })();
  }, [running, core, ids, op, target, tag, toast, onDone]);

  if (!running) {
    const options = targetOptions(tree?.nodes ?? [], '');
    const blocked = (op === 'tag' && !tag.trim()) || (op === 'move' && !target);
    return (
      <ModalDialog onClose={onDone} label={info.title}>
        <form
          onSubmit={(e) => {
            e.preventDefault();
            if (!blocked) setRunning(true);
          }}
        >
          <h2>{info.title}</h2>
          {op === 'tag' && (
            <div className="field">
              <label htmlFor="b-tag">Tag</label>
              <input id="b-tag" className="in" required autoFocus value={tag} onChange={(e) => setTag(e.target.value)} />
            </div>
          )}
          {op === 'move' && <TargetVaultField options={options} value={target} onChange={setTarget} />}
          <p>{formSentence(op, ids.length)}</p>
          <div className="modal-foot">
            <button type="button" className="btn" onClick={onDone}>
              Cancel
            </button>
            <button type="submit" className={info.danger ? 'btn danger' : 'btn primary'} data-testid="bulk-apply" disabled={blocked}>
              {info.confirm}
            </button>
          </div>
        </form>
      </ModalDialog>
    );
  }

  const pct = progress.total === 0 ? 100 : (progress.processed / progress.total) * 100;
  return (
    <ModalDialog onClose={() => {}} label={info.title}>
      <div data-testid="bulk-progress">
        <h2>{info.title}</h2>
        <p data-testid="bulk-line">{progressLine(op, progress)}</p>
        {countdown > 0 && (
          <p className="notice warn" role="status">
            {slowNotice(countdown)}
          </p>
        )}
        <div className="progress" role="progressbar" aria-label="Items done" aria-valuemin={0} aria-valuemax={progress.total} aria-valuenow={progress.processed}>
          <div className="progress-fill" style={{ width: `${pct}%` }} />
        </div>
        <p className="small muted">Keep this window open until it finishes. Items are encrypted and saved one at a time.</p>
        <div className="modal-foot">
          <button
            type="button"
            className="btn"
            data-testid="bulk-stop"
            onClick={() => void call(core, 'stopBulk', {}).catch(() => undefined)}
          >
            Stop
          </button>
        </div>
      </div>
    </ModalDialog>
  );
}
