import { describe, expect, it } from 'vitest';
import { applyViewRequest, initialNarrow, narrowView, pop, pressTab, push, type NarrowState } from './viewState';

const at = (entries: NarrowState['stacks']['items']): NarrowState => ({ ...initialNarrow(), stacks: { ...initialNarrow().stacks, items: entries } });

describe('narrow navigation stacks', () => {
  const vaultList = { k: 'list' as const, filter: { k: 'vault' as const, v: 'v1' } };
  it.each([
    ['health activates the security tab', at([{ k: 'root' }]), { page: 'health' }, 'security', [{ k: 'root' }]],
    ['generator activates its tab', at([{ k: 'root' }]), { page: 'generator' }, 'generator', [{ k: 'root' }]],
    ['settings pushes a page', at([{ k: 'root' }]), { page: 'settings' }, 'items', [{ k: 'root' }, { k: 'page', page: 'settings' }]],
    ['selecting pushes an item', at([{ k: 'root' }, vaultList]), { sel: 'i1' }, 'items', [{ k: 'root' }, vaultList, { k: 'item', id: 'i1' }]],
    ['selecting over an item replaces it', at([{ k: 'root' }, { k: 'item', id: 'i1' }]), { sel: 'i2' }, 'items', [{ k: 'root' }, { k: 'item', id: 'i2' }]],
    ['sel with a filter is the sel rule alone', at([{ k: 'root' }]), { sel: 'i1', filter: { k: 'fav' } }, 'items', [{ k: 'root' }, { k: 'item', id: 'i1' }]],
    ['clearing sel pops an item', at([{ k: 'root' }, vaultList, { k: 'item', id: 'i1' }]), { sel: null }, 'items', [{ k: 'root' }, vaultList]],
    ['clearing sel keeps a list', at([{ k: 'root' }, vaultList]), { sel: null }, 'items', [{ k: 'root' }, vaultList]],
    ['a filter pushes a list', at([{ k: 'root' }]), { filter: { k: 'vault', v: 'v1' } }, 'items', [{ k: 'root' }, vaultList]],
    ['page items with nothing else changes nothing', at([{ k: 'root' }]), { page: 'items' }, 'items', [{ k: 'root' }]],
  ] as const)('%s', (_name, state, request, tab, items) => {
    const next = applyViewRequest(state as NarrowState, request as never);
    expect(next.tab).toBe(tab);
    expect(next.stacks.items).toEqual(items);
  });

  it('reports the topmost list filter and the top item', () => {
    const s = at([{ k: 'root' }, { k: 'list', filter: { k: 'fav' } }, { k: 'list', filter: { k: 'tag', v: 'x' } }, { k: 'item', id: 'i9' }]);
    expect(narrowView(s)).toEqual({ page: 'items', filter: { k: 'tag', v: 'x' }, q: '', sel: 'i9', sort: 'name' });
    expect(narrowView(initialNarrow()).filter).toEqual({ k: 'all' });
  });

  it('pressing the shown tab resets it; another tab keeps both stacks', () => {
    let s = push(initialNarrow(), { k: 'search' });
    s = pressTab(s, 'generator');
    expect(s.tab).toBe('generator');
    expect(s.stacks.items).toHaveLength(2);
    s = pressTab(pressTab(s, 'items'), 'items');
    expect(s.stacks.items).toEqual([{ k: 'root' }]);
    expect(pop(s)).toBe(s); // the root never pops
  });
});
