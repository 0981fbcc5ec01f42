// The wording of one change applied to many items: each operation's title, verbs and outcome, the
// form's sentence, the progress line and the final toast. The run itself (which items are skipped,
// the retries, Stop) is the core's `bulkApply`.
import type { BulkOp, BulkOutcome, BulkProgress } from '../../core/commands.gen';

export type { BulkOp, BulkOutcome, BulkProgress };

export interface BulkOpInfo {
  title: string;
  verb: string;
  result: string;
  confirm: string | null;
  danger: boolean;
}

export const bulkOps: Record<BulkOp, BulkOpInfo> = {
  tag: { title: 'Add a tag', verb: 'Tagging', result: 'tagged', confirm: 'Apply', danger: false },
  move: { title: 'Move items', verb: 'Moving', result: 'moved', confirm: 'Apply', danger: false },
  trash: { title: 'Delete items', verb: 'Deleting', result: 'moved to Recently deleted', confirm: 'Delete', danger: true },
  fav: { title: 'Add to Favorites', verb: 'Adding to Favorites', result: 'added to Favorites', confirm: null, danger: false },
  archive: { title: 'Archive items', verb: 'Archiving', result: 'archived', confirm: null, danger: false },
  unarchive: { title: 'Move out of Archive', verb: 'Unarchiving', result: 'moved out of Archive', confirm: null, danger: false },
  restore: { title: 'Restore items', verb: 'Restoring', result: 'restored', confirm: null, danger: false },
  purge: { title: 'Delete permanently', verb: 'Deleting permanently', result: 'deleted permanently', confirm: 'Delete permanently', danger: true },
};

export function items(n: number): string {
  return `${n} ${n === 1 ? 'item' : 'items'}`;
}

export function formSentence(op: BulkOp, n: number): string {
  if (op === 'trash') return `Move ${items(n)} to Recently deleted? You can restore them for 30 days.`;
  if (op === 'purge') return `Permanently delete ${items(n)}? This can’t be undone.`;
  return `Applies to ${n} selected ${n === 1 ? 'item' : 'items'}. Items you don’t have permission to change are skipped.`;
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
