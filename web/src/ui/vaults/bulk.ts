// One change applied to many items, one write at a time: which items may be changed, how a write
// is retried while the service is slow or failing, and how the outcome is worded. The writes and
// the clock are passed in, so the whole run can be driven by tests.
import type { PermName } from '../data/perms';
import { errorText } from '../actions';

export type BulkOp = 'tag' | 'move' | 'trash' | 'fav' | 'archive' | 'unarchive' | 'restore' | 'purge';

export interface BulkOpInfo {
  title: string;
  verb: string;
  result: string;
  needs: PermName;
  confirm: string | null;
  danger: boolean;
}

export const bulkOps: Record<BulkOp, BulkOpInfo> = {
  tag: { title: 'Add a tag', verb: 'Tagging', result: 'tagged', needs: 'edit', confirm: 'Apply', danger: false },
  move: { title: 'Move items', verb: 'Moving', result: 'moved', needs: 'share', confirm: 'Apply', danger: false },
  trash: { title: 'Delete items', verb: 'Deleting', result: 'moved to Recently deleted', needs: 'delete', confirm: 'Delete', danger: true },
  fav: { title: 'Add to Favorites', verb: 'Adding to Favorites', result: 'added to Favorites', needs: 'edit', confirm: null, danger: false },
  archive: { title: 'Archive items', verb: 'Archiving', result: 'archived', needs: 'delete', confirm: null, danger: false },
  unarchive: { title: 'Move out of Archive', verb: 'Unarchiving', result: 'moved out of Archive', needs: 'delete', confirm: null, danger: false },
  restore: { title: 'Restore items', verb: 'Restoring', result: 'restored', needs: 'delete', confirm: null, danger: false },
  purge: { title: 'Delete permanently', verb: 'Deleting permanently', result: 'deleted permanently', needs: 'delete', confirm: 'Delete permanently', danger: true },
};

export function items(n: number): string {
  return `${n} ${n === 1 ? 'item' : 'items'}`;
}

export function formSentence(op: BulkOp, n: number): string {
  if (op === 'trash') return `Move ${items(n)} to Recently deleted? You can restore them for 30 days.`;
  if (op === 'purge') return `Permanently delete ${items(n)}? This can’t be undone.`;
  return `Applies to ${n} selected ${n === 1 ? 'item' : 'items'}. Items you don’t have permission to change are skipped.`;
}

// Waits before the second, third and fourth attempt, in seconds.
export const retryWaits = [2, 5, 10] as const;

function statusOf(e: unknown): number | null {
  const s = (e as { status?: unknown } | null)?.status;
  return typeof s === 'number' ? s : null;
}

// No connection, a time-out or a server failure: the write may still go through later.
export function isConnectionFailure(e: unknown): boolean {
  const s = statusOf(e);
  return s === 0 || (s !== null && s >= 500);
}

export function isRetryable(e: unknown): boolean {
  return isConnectionFailure(e) || (e as { code?: unknown } | null)?.code === 'in_progress';
}

export interface RetryControl {
  stopped: () => boolean;
  // Waits `seconds`, telling the view each second how many are left (0 when the wait ends);
  // answers early once the run is stopped.
  wait: (seconds: number) => Promise<void>;
}

// Runs one write: at once, then after each wait, while the failure is worth retrying and the run
// has not been stopped. A stop during a wait still lets that attempt run.
export async function withRetries<T>(attempt: () => Promise<T>, control: RetryControl): Promise<T> {
  for (let i = 0; ; i++) {
    try {
      return await attempt();
    } catch (e) {
      if (!isRetryable(e) || i >= retryWaits.length || control.stopped()) throw e;
      await control.wait(retryWaits[i]);
    }
  }
}

export interface BulkItem {
  vaultId: string;
}

export interface BulkProgress {
  processed: number;
  done: number;
  skipped: number;
  failed: number;
  total: number;
}

export interface BulkRunDeps<E extends BulkItem> {
  ids: string[];
  op: BulkOp;
  targetVaultId?: string;
  load: (id: string) => Promise<E | null>;
  can: (vaultId: string, name: PermName) => boolean;
  // One write of one item; `idem` (and `newId` for a move) stay the same on every attempt.
  write: (id: string, entry: E, keys: { idem: string; newId: string }) => Promise<unknown>;
  newKeys: () => { idem: string; newId: string };
  control: RetryControl;
  progress: (p: BulkProgress) => void;
  yieldToUi: () => Promise<void>;
}

export interface BulkOutcome extends BulkProgress {
  stopped: boolean;
  lastError: string | null;
}

export async function runBulk<E extends BulkItem>(deps: BulkRunDeps<E>): Promise<BulkOutcome> {
  const { ids, op, control } = deps;
  const p: BulkProgress = { processed: 0, done: 0, skipped: 0, failed: 0, total: ids.length };
  let lastError: string | null = null;
  for (const id of ids) {
    if (control.stopped()) break;
    p.processed++;
    const entry = await deps.load(id);
    if (!entry || !deps.can(entry.vaultId, bulkOps[op].needs) || (op === 'move' && entry.vaultId === deps.targetVaultId)) {
      p.skipped++;
    } else {
      const keys = deps.newKeys();
      try {
        await withRetries(() => deps.write(id, entry, keys), control);
        p.done++;
      } catch (e) {
        p.failed++;
        lastError = errorText(e);
        if (isConnectionFailure(e)) break;
      }
    }
    if (p.processed % 3 === 0) {
      deps.progress({ ...p });
      await deps.yieldToUi();
    }
  }
  deps.progress({ ...p });
  return { ...p, stopped: p.done + p.skipped + p.failed < ids.length, lastError };
}

export function outcomeToast(op: BulkOp, o: BulkOutcome): { text: string; bad: boolean } {
  let text = `${items(o.done)} ${bulkOps[op].result}`;
  if (o.skipped) text += ` · ${o.skipped} skipped`;
  if (o.failed) text += ` · ${o.failed} failed (${o.lastError ?? ''})`;
  if (o.stopped) text += ' · stopped';
  return { text, bad: o.done === 0 && o.skipped + o.failed > 0 };
}

export function progressLine(op: BulkOp, p: BulkProgress): string {
  let line = `${bulkOps[op].verb} ${p.processed} of ${p.total}…`;
  if (p.skipped) line += ` · ${p.skipped} skipped`;
  if (p.failed) line += ` · ${p.failed} failed`;
  return line;
}

export const slowNotice = (seconds: number) => `The server is slow to answer. Trying again in ${seconds} seconds…`;

// What a save-based op changes in the item; moves and purges are writes of their own.
export function changedItem(op: BulkOp, item: Record<string, unknown>, tag: string, nowMs: number): Record<string, unknown> {
  switch (op) {
    case 'tag': {
      const tags = Array.isArray(item.tags) ? (item.tags as unknown[]).filter((t): t is string => typeof t === 'string') : [];
      return { ...item, tags: tags.includes(tag) ? tags : [...tags, tag] };
    }
    case 'trash':
      return { ...item, trashed: nowMs };
    case 'fav':
      return { ...item, fav: true };
    case 'archive':
      return { ...item, archived: true };
    case 'unarchive':
      return { ...item, archived: false };
    case 'restore':
      return { ...item, trashed: null };
    default:
      return item;
  }
}
