// The view a shell hands to its pages, and the narrow layout's per-tab navigation stacks.
import type { ListFilter } from '../../core/commands.gen';

export type { ListFilter };
export type SortKey = 'name' | 'updated' | 'created';

export interface View {
  page: string;
  filter: ListFilter;
  q: string;
  sel: string | null;
  sort: SortKey;
}

export interface ViewApi {
  view: View;
  set: (partial: Partial<View>) => void;
  open: (itemId: string) => void;
  newItem: () => void;
}

export const initialView: View = { page: 'items', filter: { k: 'all' }, q: '', sel: null, sort: 'name' };

export const widePages = ['items', 'generator', 'health', 'settings', 'admin'] as const;

export type Tab = 'items' | 'generator' | 'security';
export const tabs: { id: Tab; label: string; rootTitle: string }[] = [
  { id: 'items', label: 'Items', rootTitle: 'Items' },
  { id: 'generator', label: 'Generator', rootTitle: 'Password generator' },
  { id: 'security', label: 'Security', rootTitle: 'Security' },
];

export type StackEntry =
  | { k: 'root' }
  | { k: 'list'; filter: ListFilter }
  | { k: 'item'; id: string }
  | { k: 'page'; page: 'settings' | 'generator' | 'admin' }
  | { k: 'search' };

export interface NarrowState {
  tab: Tab;
  stacks: Record<Tab, StackEntry[]>;
}

export const initialNarrow = (): NarrowState => ({
  tab: 'items',
  stacks: { items: [{ k: 'root' }], generator: [{ k: 'root' }], security: [{ k: 'root' }] },
});

const top = (stack: StackEntry[]) => stack[stack.length - 1];

function withStack(state: NarrowState, tab: Tab, stack: StackEntry[]): NarrowState {
  return { ...state, stacks: { ...state.stacks, [tab]: stack } };
}

export function push(state: NarrowState, entry: StackEntry): NarrowState {
  return withStack(state, state.tab, [...state.stacks[state.tab], entry]);
}

export function pop(state: NarrowState): NarrowState {
  const stack = state.stacks[state.tab];
  return stack.length > 1 ? withStack(state, state.tab, stack.slice(0, -1)) : state;
}

// Pressing another tab shows it; pressing the shown tab takes it back to its root.
export function pressTab(state: NarrowState, tab: Tab): NarrowState {
  if (tab !== state.tab) return { ...state, tab };
  return withStack(state, tab, [{ k: 'root' }]);
}

export function resetItemsTo(state: NarrowState, entries: StackEntry[]): NarrowState {
  return { ...withStack(state, 'items', [{ k: 'root' }, ...entries]), tab: 'items' };
}

// A page's request, as stack moves: the first rule that fits is applied alone.
export function applyViewRequest(state: NarrowState, partial: Partial<View>): NarrowState {
  const page = partial.page;
  if (page === 'health') return { ...state, tab: 'security' };
  if (page === 'generator') return { ...state, tab: 'generator' };
  if (page !== undefined && page !== 'items') {
    const known = page === 'settings' || page === 'admin' ? page : 'settings';
    return push(state, { k: 'page', page: known });
  }
  const stack = state.stacks[state.tab];
  if (partial.sel) {
    const entry: StackEntry = { k: 'item', id: partial.sel };
    return top(stack).k === 'item' ? withStack(state, state.tab, [...stack.slice(0, -1), entry]) : push(state, entry);
  }
  if ('sel' in partial && !partial.sel) return top(stack).k === 'item' ? pop(state) : state;
  if (partial.filter) return push(state, { k: 'list', filter: partial.filter });
  return state;
}

// The view the narrow shell reports to its pages.
export function narrowView(state: NarrowState): View {
  const stack = state.stacks[state.tab];
  const lists = stack.filter((e): e is Extract<StackEntry, { k: 'list' }> => e.k === 'list');
  const t = top(stack);
  return {
    page: 'items',
    filter: lists.length ? lists[lists.length - 1].filter : { k: 'all' },
    q: '',
    sel: t.k === 'item' ? t.id : null,
    sort: 'name',
  };
}

export function entryTitle(entry: StackEntry, tab: Tab, names: { item: (id: string) => string; list: (f: ListFilter) => string }): string {
  switch (entry.k) {
    case 'root':
      return tabs.find((t) => t.id === tab)!.rootTitle;
    case 'list':
      return names.list(entry.filter);
    case 'item':
      return names.item(entry.id);
    case 'page':
      return entry.page === 'generator' ? 'Password generator' : entry.page === 'settings' ? 'Settings' : 'Family & team';
    case 'search':
      return 'Search';
  }
}
