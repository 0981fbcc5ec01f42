// Rules of the vault browser that have edges: the swipe gesture, the row window of long lists and
// the per-account recent lists.
import { afterEach, describe, expect, it } from 'vitest';
import { clearSearches, recentItems, recentSearches, recordRecentItem, recordSearch } from '../storage';
import { endSwipe, moveSwipe, startSwipe, startsSwipe, swipeActionWidth } from './swipe';
import { countOf, pluralLabel } from './filters';
import { pageSpan, visibleRows } from './windowing';

describe('swipe to copy', () => {
  const strip = 2 * swipeActionWidth;
  const drag = (points: [number, number][], base = 0) => {
    let t = startSwipe(100, 100, base);
    for (const [x, y] of points) t = moveSwipe(t, x, y, strip);
    return t;
  };

  it.each([
    { name: 'a move within 8 px fixes nothing and keeps the row', points: [[105, 103]], dir: 'none', rest: 0, swiped: false },
    { name: 'a vertical start scrolls and never opens, whatever follows', points: [[102, 120], [10, 120]], dir: 'v', rest: 0, swiped: false },
    { name: 'past half the strip snaps open', points: [[90, 101], [100 - strip / 2 - 1, 101]], dir: 'h', rest: -strip, swiped: true },
    { name: 'short of half snaps closed', points: [[90, 101], [100 - strip / 2 + 1, 101]], dir: 'h', rest: 0, swiped: true },
    { name: 'a drag right never pushes the row past closed', points: [[130, 101]], dir: 'h', rest: 0, swiped: true },
  ] as const)('$name', ({ points, dir, rest, swiped }) => {
    const t = drag(points as unknown as [number, number][]);
    expect(t.dir).toBe(dir);
    expect(endSwipe(t, strip)).toEqual({ offset: rest, swiped });
  });

  it('follows the pointer between closed and fully open', () => {
    expect(drag([[60, 100]]).offset).toBe(-40);
    expect(drag([[-500, 100]]).offset).toBe(-strip);
  });

  it('an open row dragged back closes from its open position', () => {
    const t = drag([[110, 100], [100 + strip, 100]], -strip);
    expect(t.offset).toBe(0);
    expect(endSwipe(t, strip).offset).toBe(0);
  });

  it('only touch, pen and the main mouse button start it', () => {
    expect(startsSwipe('touch', -1)).toBe(true);
    expect(startsSwipe('pen', 0)).toBe(true);
    expect(startsSwipe('mouse', 0)).toBe(true);
    expect(startsSwipe('mouse', 2)).toBe(false);
  });
});

describe('row window', () => {
  it('draws the rows in view plus the overscan, never past the ends', () => {
    expect(visibleRows(0, 600, 60, 50000, 6)).toEqual({ start: 0, end: 17 });
    expect(visibleRows(60 * 1000 + 30, 600, 60, 50000, 6)).toEqual({ start: 994, end: 1017 });
    expect(visibleRows(60 * 49999, 600, 60, 50000, 6)).toEqual({ start: 49993, end: 50000 });
    expect(visibleRows(0, 600, 60, 0)).toEqual({ start: 0, end: 0 });
    expect(visibleRows(1e9, 600, 60, 10, 2)).toEqual({ start: 7, end: 10 });
  });

  it('fetches whole pages around the window', () => {
    expect(pageSpan({ start: 994, end: 1017 }, 100)).toEqual({ offset: 900, limit: 200 });
    expect(pageSpan({ start: 0, end: 17 }, 100)).toEqual({ offset: 0, limit: 100 });
  });
});

describe('recent lists', () => {
  afterEach(() => localStorage.clear());

  it('keeps 20 recent items, newest first, without repeats, per account', () => {
    for (let i = 0; i < 25; i++) recordRecentItem('a1', `item${i}`);
    recordRecentItem('a1', 'item10');
    const list = recentItems('a1');
    expect(list).toHaveLength(20);
    expect(list[0]).toBe('item10');
    expect(list.filter((x) => x === 'item10')).toHaveLength(1);
    expect(recentItems('a2')).toEqual([]);
  });

  it('records searches trimmed, lower-cased, cut to 40, at most 6, ignoring single letters', () => {
    recordSearch('a1', 'x');
    expect(recentSearches('a1')).toEqual([]);
    recordSearch('a1', '  GitHub  ');
    expect(recentSearches('a1')).toEqual(['github']);
    recordSearch('a1', 'y'.repeat(60));
    expect(recentSearches('a1')[0]).toHaveLength(40);
    for (const s of ['aa', 'bb', 'cc', 'dd', 'ee', 'ff']) recordSearch('a1', s);
    expect(recentSearches('a1')).toEqual(['ff', 'ee', 'dd', 'cc', 'bb', 'aa']);
    recordSearch('a1', 'CC');
    expect(recentSearches('a1')[0]).toBe('cc');
    clearSearches('a1');
    expect(recentSearches('a1')).toEqual([]);
  });

  it('reads a damaged list as empty and drops entries that are not text', () => {
    localStorage.setItem('zqr.recent:a1', '{not json');
    expect(recentItems('a1')).toEqual([]);
    localStorage.setItem('zqr.searches:a1', JSON.stringify(['ok', 5, null, 'fine']));
    expect(recentSearches('a1')).toEqual(['ok', 'fine']);
  });
});

describe('QuickFind keys and the vault tree', async () => {
  const { stepHighlight } = await import('./QuickFind');
  const { shownNodes } = await import('./VaultTree');

  it('wraps the highlight both ways and stays put with no rows', () => {
    expect(stepHighlight(0, 5, 'ArrowUp')).toBe(4);
    expect(stepHighlight(4, 5, 'ArrowDown')).toBe(0);
    expect(stepHighlight(0, 0, 'ArrowDown')).toBe(0);
    expect(stepHighlight(0, 0, 'ArrowUp')).toBe(0);
  });

  it('hides what lies under a folded vault and anything past six levels', () => {
    const chain = Array.from({ length: 7 }, (_, d) => ({
      id: `v${d}`,
      name: `v${d}`,
      kind: 'private' as const,
      isPrimary: d === 0,
      depth: d,
      parentId: d ? `v${d - 1}` : null,
      hasChildren: d < 6,
      childCount: d < 6 ? 1 : 0,
      count: 0,
      ownCount: 0,
      perms: 255,
    }));
    expect(shownNodes(chain, new Set()).map((n) => n.id)).toEqual(['v0', 'v1', 'v2', 'v3', 'v4', 'v5']);
    expect(shownNodes([...chain.slice(0, 3), { ...chain[0], id: 'w', depth: 0 }], new Set(['v1'])).map((n) => n.id)).toEqual(['v0', 'v1', 'w']);
  });
});

describe('quick copy actions', async () => {
  const { quickActions } = await import('../narrow/QuickRow');
  const row = (copy: { username: boolean; password: boolean; otp: boolean }) =>
    ({ id: 'i', vaultId: 'v', copy }) as unknown as import('../coreCalls').ItemRow;

  it('offers secrets only where the vault grants copy; a row with nothing to offer has no strip', () => {
    const all = row({ username: true, password: true, otp: true });
    expect(quickActions(all, true)).toEqual(['username', 'password', 'otp']);
    expect(quickActions(all, false)).toEqual(['username']);
    expect(quickActions(row({ username: false, password: true, otp: true }), false)).toEqual([]);
  });
});

describe('counts and plural labels', () => {
  it.each([
    ['Identity', 'Identities'],
    ['Login', 'Logins'],
    ['Secure note', 'Secure notes'],
    ['Wireless', 'Wireless'],
    ['Social Security number', 'Social Security numbers'],
    ['Membership', 'Memberships'],
    ['Key box', 'Key boxes'],
    ['Survey', 'Surveys'],
  ])('%s → %s', (one, many) => expect(pluralLabel(one)).toBe(many));

  it.each([
    [0, '0 passwords'],
    [1, '1 password'],
    [2, '2 passwords'],
    [1234, '1,234 passwords'],
  ])('%i', (n, text) => expect(countOf(n, 'password')).toBe(text));
});
