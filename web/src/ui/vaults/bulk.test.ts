// The bulk run against scripted writes: skipping, the retry schedule with one key per item,
// stopping, and the final wording.
import { describe, expect, it } from 'vitest';
import { CoreError } from '../../core/errors';
import { changedItem, outcomeToast, progressLine, runBulk, withRetries, type BulkOp, type BulkRunDeps } from './bulk';

interface Entry {
  vaultId: string;
}

const serverDown = () => new CoreError({ message: 'Can’t reach Zentrovale Vault. Check your connection.', status: 0, code: 'network' });
const busy = () => new CoreError({ message: 'Still working on it.', status: 409, code: 'in_progress' });
const refused = () => new CoreError({ message: 'You can’t do that.', status: 403, code: 'forbidden' });

function harness(op: BulkOp, ids: string[], opts: { where?: Record<string, string>; editable?: string[]; failures?: Record<string, unknown[]>; target?: string; stopAfterWaits?: number } = {}) {
  const waits: number[] = [];
  const writes: { id: string; idem: string; newId: string }[] = [];
  const progress: number[] = [];
  let stopped = false;
  let keyNo = 0;
  const deps: BulkRunDeps<Entry> = {
    ids,
    op,
    targetVaultId: opts.target,
    load: async (id) => (opts.where?.[id] === '' ? null : { vaultId: opts.where?.[id] ?? 'v1' }),
    can: (vaultId) => (opts.editable ?? ['v1', 'v2']).includes(vaultId),
    write: async (id, _e, keys) => {
      writes.push({ id, ...keys });
      const next = opts.failures?.[id]?.shift();
      if (next) throw next;
    },
    newKeys: () => ({ idem: `k${++keyNo}`, newId: `n${keyNo}` }),
    control: {
      stopped: () => stopped,
      wait: async (s) => {
        waits.push(s);
        if (opts.stopAfterWaits !== undefined && waits.length >= opts.stopAfterWaits) stopped = true;
      },
    },
    progress: (p) => progress.push(p.processed),
    yieldToUi: async () => {},
  };
  return { deps, waits, writes, progress, stop: () => (stopped = true) };
}

describe('bulk runs', () => {
  it('tagging seven items, two in a view-only vault, tags five and skips two', async () => {
    const h = harness('tag', ['a', 'b', 'c', 'd', 'e', 'f', 'g'], { where: { b: 'ro', e: 'ro' } });
    const o = await runBulk(h.deps);
    expect(o).toMatchObject({ done: 5, skipped: 2, failed: 0, stopped: false });
    expect(outcomeToast('tag', o)).toEqual({ text: '5 items tagged · 2 skipped', bad: false });
    expect(h.progress).toEqual([3, 6, 7]);
  });

  it('moving items to the vault they are in skips them all, in red', async () => {
    const h = harness('move', ['a', 'b'], { target: 'v1' });
    const o = await runBulk(h.deps);
    expect(h.writes).toEqual([]);
    expect(outcomeToast('move', o)).toEqual({ text: '0 items moved · 2 skipped', bad: true });
  });

  it('retries a slow service after 2, 5 and 10 seconds with the same key and new id', async () => {
    const h = harness('move', ['a', 'b'], { target: 'v2', failures: { a: [serverDown(), busy(), serverDown()] } });
    const o = await runBulk(h.deps);
    expect(h.waits).toEqual([2, 5, 10]);
    expect(h.writes.filter((w) => w.id === 'a').map((w) => [w.idem, w.newId])).toEqual([
      ['k1', 'n1'],
      ['k1', 'n1'],
      ['k1', 'n1'],
      ['k1', 'n1'],
    ]);
    expect(h.writes.find((w) => w.id === 'b')?.idem).toBe('k2');
    expect(o).toMatchObject({ done: 2, failed: 0 });
  });

  it('a connection failure that outlasts the retries stops the run with the rest untouched', async () => {
    const down = [serverDown(), serverDown(), serverDown(), serverDown()];
    const h = harness('purge', ['a', 'b', 'c'], { failures: { a: down } });
    const o = await runBulk(h.deps);
    expect(h.writes.map((w) => w.id)).toEqual(['a', 'a', 'a', 'a']);
    expect(o).toMatchObject({ done: 0, failed: 1, stopped: true });
    expect(outcomeToast('purge', o)).toEqual({
      text: '0 items deleted permanently · 1 failed (Can’t reach Zentrovale Vault. Check your connection.) · stopped',
      bad: true,
    });
  });

  it('any other failure is counted once and the run goes on', async () => {
    const h = harness('archive', ['a', 'b'], { failures: { a: [refused()] } });
    const o = await runBulk(h.deps);
    expect(h.waits).toEqual([]);
    expect(outcomeToast('archive', o).text).toBe('1 item archived · 1 failed (You can’t do that.)');
  });

  it('Stop during a countdown ends the wait; one last attempt of that item runs, then nothing more', async () => {
    const h = harness('trash', ['a', 'b'], { failures: { a: [serverDown()] }, stopAfterWaits: 1 });
    const o = await runBulk(h.deps);
    expect(h.writes.map((w) => w.id)).toEqual(['a', 'a']);
    expect(o).toMatchObject({ done: 1, stopped: true });
    expect(outcomeToast('trash', o).text).toBe('1 item moved to Recently deleted · stopped');
  });

  it('a failure while stopped is not retried', async () => {
    let stopped = false;
    let calls = 0;
    await expect(
      withRetries(
        async () => {
          calls++;
          stopped = true;
          throw serverDown();
        },
        { stopped: () => stopped, wait: async () => {} },
      ),
    ).rejects.toThrow('Can’t reach');
    expect(calls).toBe(1);
  });
});

describe('bulk wording and changes', () => {
  it('progress line', () => {
    expect(progressLine('move', { processed: 4, total: 50, done: 2, skipped: 1, failed: 1 })).toBe('Moving 4 of 50… · 1 skipped · 1 failed');
  });
  it('tags are added once, trimmed by the caller', () => {
    expect(changedItem('tag', { tags: ['x'] }, 'x', 0)).toEqual({ tags: ['x'] });
    expect(changedItem('tag', {}, 'y', 0)).toEqual({ tags: ['y'] });
    expect(changedItem('trash', {}, '', 42)).toEqual({ trashed: 42 });
    expect(changedItem('restore', { trashed: 42 }, '', 0)).toEqual({ trashed: null });
  });
});
