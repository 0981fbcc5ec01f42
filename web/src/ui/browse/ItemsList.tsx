// The wide items page's left column: heading and count, search, sort, selection, the child vaults
// of a vault with nested vaults, and the item rows, drawn only where they are in view. The rows
// are a list box with one Tab stop: Up/Down, Home/End move through them, Enter or Space opens.
// The row under the pointer, else the focused one, shows its copy buttons (after the list box,
// so Tab reaches them next); the copy keys copy from the focused row.
import { useCallback, useEffect, useRef, useState, type FocusEvent, type KeyboardEvent, type ReactElement } from 'react';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { GlyphTile } from '../components/GlyphIcon';
import { UiIcon } from '../components/UiIcon';
import { call, type ItemRow, type VaultNodeInfo } from '../coreCalls';
import { useCoreRead } from '../data/useCoreRead';
import { useVaults } from '../data/vaults';
import { ItemLogo } from '../item/ItemLogo';
import { quickActions, RowCopyButton, useRowCopy } from '../narrow/QuickRow';
import { quickCopyFor } from '../shell/keyboard';
import type { SortKey, ViewApi } from '../state/viewState';
import { EmptyTrashDialog } from './EmptyTrashDialog';
import { BulkOperationDialog } from '../vaults/BulkOperationDialog';
import type { BulkOp } from '../vaults/bulk';
import { VaultSettingsDialog } from '../vaults/VaultSettingsDialog';
import { plural } from './filters';
import { rowAt, useItemWindow, useRowWindow } from './useItemWindow';

export const wideRowHeight = 61;

export function childVaultLine(n: VaultNodeInfo): string {
  const parts = [n.kind === 'shared' ? 'Shared vault' : 'Vault'];
  if (n.childCount > 0) parts.push(`${n.childCount} ${plural(n.childCount, 'vault inside', 'vaults inside')}`);
  parts.push(`${n.count} ${plural(n.count, 'item')}`);
  return parts.join(' · ');
}

// Direct children of a vault, by name, from the tree the core built.
export function childVaults(nodes: VaultNodeInfo[] | undefined, vaultId: string | undefined): VaultNodeInfo[] {
  if (!nodes || !vaultId) return [];
  return nodes.filter((n) => n.parentId === vaultId).sort((a, b) => a.name.localeCompare(b.name, undefined, { sensitivity: 'base' }));
}

// The selection bar's actions for the list shown: [op, label, danger].
export function bulkButtons(kind: string): [BulkOp, string, boolean][] {
  if (kind === 'trash') return [['restore', 'Restore', false], ['purge', 'Delete permanently', true]];
  if (kind === 'archive') return [['unarchive', 'Unarchive', false], ['move', 'Move', false], ['trash', 'Delete', true]];
  return [['fav', 'Favorite', false], ['tag', 'Tag', false], ['move', 'Move', false], ['archive', 'Archive', false], ['trash', 'Delete', true]];
}

// A row focused by a click shows its buttons while pointed at; one reached by keys keeps them.
function keyboardFocus(el: HTMLElement): boolean {
  try {
    return el.matches(':focus-visible');
  } catch {
    return true;
  }
}

interface RowProps {
  row: ItemRow;
  top: number;
  selected: boolean;
  selecting: boolean;
  ticked: boolean;
  vaultName: string | null;
  index: number;
  total: number;
  tabStop: boolean;
  onPress: () => void;
  onPoint: () => void;
  onFocus: (e: FocusEvent<HTMLButtonElement>) => void;
}

function ListRow({ row, top, selected, selecting, ticked, vaultName, index, total, tabStop, onPress, onPoint, onFocus }: RowProps) {
  const second = [row.subtitle, vaultName].filter(Boolean).join(' · ');
  return (
    <button
      type="button"
      role="option"
      className={selected ? 'row item-row selected' : 'row item-row'}
      data-testid="list-row"
      data-index={index}
      aria-selected={selecting ? ticked : selected}
      aria-posinset={index + 1}
      aria-setsize={total}
      tabIndex={tabStop ? 0 : -1}
      style={{ top, height: wideRowHeight }}
      onClick={onPress}
      onMouseEnter={onPoint}
      onFocus={onFocus}
    >
      {/* The row's selected state says it to screen readers; the box only shows it. */}
      {selecting && <input type="checkbox" className="tick" checked={ticked} readOnly tabIndex={-1} aria-hidden="true" />}
      <ItemLogo facts={row} />
      <span className="row-text">
        <span className="row-title">{row.title}</span>
        {second && <span className="row-sub">{second}</span>}
      </span>
      {row.fav && (
        <span className="fav-star" aria-label="Favorite">
          ★
        </span>
      )}
    </button>
  );
}

export function ItemsList({ api }: { api: ViewApi }) {
  const { core } = useApp();
  const run = useRunAction();
  const vaults = useVaults();
  const copyRow = useRowCopy();
  const { view } = api;
  const [selecting, setSelecting] = useState(false);
  const [picked, setPicked] = useState<Set<string>>(new Set());
  const [confirmEmpty, setConfirmEmpty] = useState(false);
  const [bulk, setBulk] = useState<{ op: BulkOp; ids: string[] } | null>(null);
  const [settingsFor, setSettingsFor] = useState<string | null>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const rowsBox = useRef<HTMLDivElement>(null);
  // Which row shows its copy buttons: the pointed-at one, else the focused one; while the focus
  // is on a copy button, the row it belongs to.
  const copyBox = useRef<HTMLDivElement>(null);
  const [pointed, setPointed] = useState<number | null>(null);
  const [focusedRow, setFocusedRow] = useState<number | null>(null);
  const [inCopy, setInCopy] = useState(false);

  const tree = useCoreRead('vaultTree', { scope: 'visible' }).value;
  const counts = useCoreRead('sidebarCounts', {}).value;
  const isVault = view.filter.k === 'vault';
  const children = isVault ? childVaults(tree?.nodes, view.filter.v) : [];
  const showChildren = children.length > 0 && view.q.trim() === '';
  const query = { filter: view.filter, search: view.q, sort: view.sort, directOnly: showChildren || undefined };

  const top = useCallback(() => rowsBox.current?.offsetTop ?? 0, []);
  const [total, setTotal] = useState(0);
  const win = useRowWindow(scroller, wideRowHeight, total, top);
  const list = useItemWindow(query, win);
  useEffect(() => setTotal(list.total), [list.total]);

  // A new filter leaves selection mode's picks behind; a new question starts at the top.
  const filterKey = JSON.stringify(view.filter);
  useEffect(() => {
    setPicked(new Set());
    setPointed(null);
    setFocusedRow(null);
  }, [filterKey]);
  useEffect(() => {
    if (scroller.current) scroller.current.scrollTop = 0;
  }, [filterKey, view.q, view.sort]);

  const label = list.label || (isVault ? vaults.name(view.filter.v ?? '') : '');
  const withVaultName = (isVault && children.length > 0) || (!isVault && vaults.list.length > 1);
  const hasAny = (counts?.live ?? 0) + (counts?.archive ?? 0) + (counts?.trash ?? 0) > 0;

  const press = (row: ItemRow) => {
    if (!selecting) return api.set({ sel: row.id });
    const next = new Set(picked);
    if (next.has(row.id)) next.delete(row.id);
    else next.add(row.id);
    setPicked(next);
  };

  const pickAll = () =>
    run(async () => {
      const all = await call(core, 'itemList', { ...query, limit: 0, ids: true });
      setPicked(new Set(all.ids ?? []));
    });

  // The one row Tab reaches: the one last moved to, else the selected one, else the first.
  const [active, setActive] = useState(0);
  const focusWanted = useRef(false);
  useEffect(() => setActive(0), [filterKey, view.q, view.sort]);
  const shownActive = Math.min(active, Math.max(0, list.total - 1));
  const moveTo = (i: number) => {
    const box = scroller.current;
    if (box) {
      const rowTop = (rowsBox.current?.offsetTop ?? 0) + i * wideRowHeight;
      if (rowTop < box.scrollTop) box.scrollTop = rowTop;
      else if (rowTop + wideRowHeight > box.scrollTop + box.clientHeight) box.scrollTop = rowTop + wideRowHeight - box.clientHeight;
    }
    focusWanted.current = true;
    setActive(i);
  };
  const onListKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (list.total === 0) return;
    const what = quickCopyFor(e);
    if (what) {
      const row = rowAt(list, shownActive);
      if (row && quickActions(row, vaults.can(row.vaultId, 'copy')).includes(what)) {
        e.preventDefault();
        void copyRow(row, what);
      }
      return;
    }
    const page = Math.max(1, Math.floor((scroller.current?.clientHeight ?? wideRowHeight) / wideRowHeight) - 1);
    const next =
      e.key === 'ArrowDown'
        ? shownActive + 1
        : e.key === 'ArrowUp'
          ? shownActive - 1
          : e.key === 'Home'
            ? 0
            : e.key === 'End'
              ? list.total - 1
              : e.key === 'PageDown'
                ? shownActive + page
                : e.key === 'PageUp'
                  ? shownActive - page
                  : null;
    if (next === null) return;
    e.preventDefault();
    moveTo(Math.max(0, Math.min(list.total - 1, next)));
  };
  // A row moved to by key takes the focus once it is drawn (it may first need to scroll in).
  useEffect(() => {
    if (!focusWanted.current) return;
    const el = rowsBox.current?.querySelector<HTMLElement>(`[data-index="${shownActive}"]`);
    if (el) {
      focusWanted.current = false;
      el.focus({ preventScroll: true });
    }
  });

  const within = (el: EventTarget | null, box: HTMLElement | null) => el instanceof Node && !!box?.contains(el);
  const leavesRows = (to: EventTarget | null) => !within(to, rowsBox.current) && !within(to, copyBox.current);
  const copyIndex = inCopy ? focusedRow : (pointed ?? focusedRow);
  const copyFor = !selecting && copyIndex !== null ? rowAt(list, copyIndex) : null;
  const copyIds = copyFor ? quickActions(copyFor, vaults.can(copyFor.vaultId, 'copy')) : [];

  const drawnEnd = Math.min(win.end, list.total);
  const tabRow = shownActive >= win.start && shownActive < drawnEnd ? shownActive : win.start;
  const rows: ReactElement[] = [];
  for (let i = win.start; i < drawnEnd; i++) {
    const row = rowAt(list, i);
    if (!row) continue;
    rows.push(
      <ListRow
        key={row.id}
        row={row}
        top={i * wideRowHeight}
        selected={view.sel === row.id}
        selecting={selecting}
        ticked={picked.has(row.id)}
        vaultName={withVaultName ? vaults.name(row.vaultId) : null}
        index={i}
        total={list.total}
        tabStop={i === tabRow}
        onPress={() => {
          setActive(i);
          press(row);
        }}
        onPoint={() => setPointed(i)}
        onFocus={(e) => setFocusedRow(keyboardFocus(e.currentTarget) ? i : null)}
      />,
    );
  }

  return (
    <div className="list-pane">
      <div className="list-head">
        <h2 className="list-heading">{label}</h2>
        <span className="list-count" aria-label={`${list.total} ${plural(list.total, 'item')}`}>
          {list.total.toLocaleString()}
        </span>
        <button type="button" className="btn primary sm" onClick={api.newItem}>
          + New item
        </button>
      </div>
      <label className="list-search">
        <UiIcon name="search" size={16} />
        <span className="visually-hidden">Search</span>
        <input
          id="q"
          className="in"
          type="search"
          autoComplete="off"
          placeholder={`Search ${label.toLowerCase()}`}
          value={view.q}
          onChange={(e) => api.set({ q: e.target.value })}
        />
      </label>
      <div className="list-tools">
        <select className="in sm" aria-label="Sort" value={view.sort} onChange={(e) => api.set({ sort: e.target.value as SortKey })}>
          <option value="name">Sort: Name</option>
          <option value="updated">Sort: Last edited</option>
          <option value="created">Sort: Date created</option>
        </select>
        <span className="grow" />
        {isVault && view.filter.v && vaults.can(view.filter.v, 'manage') && (
          <button type="button" className="btn sm" data-testid="vault-settings" onClick={() => setSettingsFor(view.filter.v!)}>
            Vault settings
          </button>
        )}
        {view.filter.k === 'trash' && list.total > 0 && (
          <button type="button" className="btn sm danger" onClick={() => setConfirmEmpty(true)}>
            Empty
          </button>
        )}
        {list.total > 0 && (
          <button
            type="button"
            className="btn sm"
            aria-pressed={selecting}
            onClick={() => {
              setSelecting((s) => !s);
              setPicked(new Set());
            }}
          >
            {selecting ? 'Done' : 'Select'}
          </button>
        )}
      </div>
      {selecting && (
        <div className="select-bar" data-testid="select-bar">
          {picked.size} selected ·{' '}
          <button type="button" className="link" onClick={() => void pickAll()}>
            all
          </button>
          <span className="bulk-buttons">
            {bulkButtons(view.filter.k).map(([op, label, danger]) => (
              <button
                key={op}
                type="button"
                className={danger ? 'btn sm danger' : 'btn sm'}
                data-testid={`bulk-${op}`}
                disabled={picked.size === 0}
                onClick={() => setBulk({ op, ids: [...picked] })}
              >
                {label}
              </button>
            ))}
          </span>
        </div>
      )}
      <div className="list-scroll" ref={scroller}>
        {showChildren &&
          children.map((n) => (
            <button key={n.id} type="button" className="row vault-row" data-testid="child-vault" onClick={() => api.set({ filter: { k: 'vault', v: n.id }, q: '', sel: null })}>
              <GlyphTile name="vault" color={n.kind === 'shared' ? '#0F766E' : '#475569'} size={36} />
              <span className="row-text">
                <span className="row-title">{n.name}</span>
                <span className="row-sub">{childVaultLine(n)}</span>
              </span>
              <span className="chev" aria-hidden="true">
                ›
              </span>
            </button>
          ))}
        {showChildren && list.total > 0 && <h3 className="list-sub">Items in {label}</h3>}
        <div
          className="rows"
          ref={rowsBox}
          role="listbox"
          aria-label={label || 'Items'}
          aria-multiselectable={selecting || undefined}
          onKeyDown={onListKey}
          onMouseLeave={(e) => leavesRows(e.relatedTarget) && setPointed(null)}
          onBlur={(e) => leavesRows(e.relatedTarget) && setFocusedRow(null)}
          style={{ height: list.total * wideRowHeight }}
        >
          {rows}
        </div>
        {copyFor && copyIds.length > 0 && (
          <div
            ref={copyBox}
            className="row-copy"
            role="group"
            aria-label={`Copy from ${copyFor.title}`}
            data-testid="row-copy"
            style={{ top: (rowsBox.current?.offsetTop ?? 0) + copyIndex! * wideRowHeight + (wideRowHeight - 30) / 2 }}
            onMouseLeave={(e) => leavesRows(e.relatedTarget) && setPointed(null)}
            onFocus={() => {
              // A click gives a button the focus without the row having had it: keep this row.
              setFocusedRow(copyIndex);
              setInCopy(true);
            }}
            onBlur={(e) => {
              if (within(e.relatedTarget, copyBox.current)) return;
              setInCopy(false);
              if (leavesRows(e.relatedTarget)) setFocusedRow(null);
            }}
          >
            {copyIds.map((id) => (
              <RowCopyButton key={id} id={id} small onCopy={() => void copyRow(copyFor, id)} />
            ))}
          </div>
        )}
        {list.loaded && list.total === 0 && !showChildren && (
          <div className="list-empty">
            {view.q.trim() ? (
              <p>Nothing matches “{view.q}”.</p>
            ) : hasAny ? (
              <p>Nothing here.</p>
            ) : (
              <>
                <p>Your vault is empty.</p>
                <button type="button" className="btn primary" onClick={api.newItem}>
                  Add your first item
                </button>
              </>
            )}
          </div>
        )}
      </div>
      {bulk && (
        <BulkOperationDialog
          op={bulk.op}
          ids={bulk.ids}
          onDone={() => {
            setBulk(null);
            setPicked(new Set());
            api.set({ sel: null });
          }}
        />
      )}
      {settingsFor && <VaultSettingsDialog vaultId={settingsFor} onClose={() => setSettingsFor(null)} onDeleted={() => api.set({ filter: { k: 'all' }, sel: null })} />}
      {confirmEmpty && <EmptyTrashDialog count={list.total} onClose={() => setConfirmEmpty(false)} onDone={() => api.set({ sel: null })} />}
    </div>
  );
}
