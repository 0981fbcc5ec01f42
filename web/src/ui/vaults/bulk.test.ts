// The bulk wording: the final toast for the outcomes a run ends with (the run itself is tested in
// the core), and the progress line.
import { describe, expect, it } from 'vitest';
import { outcomeToast, progressLine, type BulkOp, type BulkOutcome } from './bulk';

const outcome = (o: Partial<BulkOutcome>): BulkOutcome => ({ processed: 0, done: 0, skipped: 0, failed: 0, total: 0, stopped: false, lastError: null, ...o });

describe('bulk wording', () => {
  it.each<[BulkOp, Partial<BulkOutcome>, { text: string; bad: boolean }]>([
    ['tag', { done: 5, skipped: 2 }, { text: '5 items tagged · 2 skipped', bad: false }],
    ['move', { skipped: 2 }, { text: '0 items moved · 2 skipped', bad: true }],
    [
      'purge',
      { failed: 1, stopped: true, lastError: 'Can’t reach Zentrovale Vault. Check your connection.' },
      { text: '0 items deleted permanently · 1 failed (Can’t reach Zentrovale Vault. Check your connection.) · stopped', bad: true },
    ],
    ['archive', { done: 1, failed: 1, lastError: 'You can’t do that.' }, { text: '1 item archived · 1 failed (You can’t do that.)', bad: false }],
    ['trash', { done: 1, stopped: true }, { text: '1 item moved to Recently deleted · stopped', bad: false }],
  ])('%s ends with its toast', (op, o, toast) => {
    expect(outcomeToast(op, outcome(o))).toEqual(toast);
  });

  it('progress line', () => {
    expect(progressLine('move', { processed: 4, total: 50, done: 2, skipped: 1, failed: 1 })).toBe('Moving 4 of 50… · 1 skipped · 1 failed');
  });
});
