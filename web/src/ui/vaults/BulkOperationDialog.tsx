// One change to many selected items: an optional form, then the run with its progress, the
// slow-service countdown and Stop. The run itself is `runBulk`.
import { useEffect, useRef, useState } from 'react';
import type { ItemEntry } from '../../core/commands.gen';
import { useApp } from '../AppContext';
import { ModalDialog } from '../components/ModalDialog';
import { call } from '../coreCalls';
import { useCoreRead } from '../data/useCoreRead';
import { useVaults } from '../data/vaults';
import { TargetVaultField, targetOptions } from '../item/MoveCopyDialog';
import { useToast } from '../toast';
import { bulkOps, changedItem, formSentence, outcomeToast, progressLine, runBulk, slowNotice, type BulkOp, type BulkProgress } from './bulk';
import { newIdempotencyKey, newItemId } from './ids';

interface BulkOperationDialogProps {
  op: BulkOp;
  ids: string[];
  onDone: () => void;
}

export function BulkOperationDialog({ op, ids, onDone }: BulkOperationDialogProps) {
  const info = bulkOps[op];
  const { core } = useApp();
  const toast = useToast();
  const vaults = useVaults();
  const tree = useCoreRead('vaultTree', op === 'move' ? { scope: 'all' } : null).value;
  const [running, setRunning] = useState(info.confirm === null);
  const [tag, setTag] = useState('');
  const [target, setTarget] = useState('');
  const [progress, setProgress] = useState<BulkProgress>({ processed: 0, done: 0, skipped: 0, failed: 0, total: ids.length });
  const [countdown, setCountdown] = useState(0);
  const stop = useRef(false);
  const endWait = useRef<(() => void) | null>(null);
  const started = useRef(false);
  const canRef = useRef(vaults.can);
  canRef.current = vaults.can;

  // Rights are read from the vault list, so the run waits until it has arrived.
  const vaultsKnown = vaults.list.length > 0;
  useEffect(() => {
    if (!running || !vaultsKnown || started.current) return;
    started.current = true;
    stop.current = false;
    const trimmedTag = tag.trim();
    void (async () => {
      const outcome = await runBulk<ItemEntry>({
        ids,
        op,
        targetVaultId: target,
        load: (id) => call(core, 'item', { itemId: id }).catch(() => null),
        can: (vaultId, need) => canRef.current(vaultId, need),
        newKeys: () => ({ idem: newIdempotencyKey(), newId: newItemId() }),
        write: (id, entry, keys) => {
          if (op === 'move') return call(core, 'moveItem', { itemId: id, targetVaultId: target, copy: false, idem: keys.idem, newId: keys.newId });
          if (op === 'purge') return call(core, 'deleteItem', { itemId: id, idem: keys.idem });
          const item = changedItem(op, entry.item, trimmedTag, Date.now()) as ItemEntry['item'];
          return call(core, 'saveItem', { vaultId: entry.vaultId, item, baseRevision: entry.revision, idem: keys.idem });
        },
        control: {
          stopped: () => stop.current,
          wait: (seconds) =>
            new Promise<void>((resolve) => {
              let left = seconds;
              setCountdown(left);
              const timer = setInterval(() => {
                left -= 1;
                setCountdown(left);
                if (left <= 0) finish();
              }, 1000);
              const finish = () => {
                clearInterval(timer);
                endWait.current = null;
                setCountdown(0);
                resolve();
              };
              endWait.current = finish;
            }),
        },
        progress: setProgress,
        yieldToUi: () => new Promise((r) => setTimeout(r, 0)),
      });
      const t = outcomeToast(op, outcome);
      toast(t.text, t.bad);
      onDone();
    })();
  }, [running, vaultsKnown, core, ids, op, target, tag, toast, onDone]);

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
            onClick={() => {
              stop.current = true;
              endWait.current?.();
            }}
          >
            Stop
          </button>
        </div>
      </div>
    </ModalDialog>
  );
}
