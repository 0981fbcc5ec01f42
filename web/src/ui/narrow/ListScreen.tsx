// A narrow list screen for one filter: its search, the child vaults of a vault with nested vaults,
// and the item rows, drawn only where they are in view.
import { useCallback, useRef, useState } from 'react';
import { useCoreRead } from '../data/useCoreRead';
import { useVaults } from '../data/vaults';
import { EmptyTrashDialog } from '../browse/EmptyTrashDialog';
import { childVaults } from '../browse/ItemsList';
import { rowAt, useItemWindow, useRowWindow } from '../browse/useItemWindow';
import type { ListFilter } from '../state/viewState';
import { Group, LetterTile, MRow, useScreenScroller } from './parts';
import { QuickRow } from './QuickRow';
import { VaultSettingsDialog } from '../vaults/VaultSettingsDialog';

export const narrowRowHeight = 66;

interface ListScreenProps {
  filter: ListFilter;
  openList: (filter: ListFilter) => void;
  openItem: (id: string) => void;
  onVaultDeleted: () => void;
}

export function ListScreen({ filter, openList, openItem, onVaultDeleted }: ListScreenProps) {
  const vaults = useVaults();
  const scroller = useScreenScroller();
  const [search, setSearch] = useState('');
  const [confirmEmpty, setConfirmEmpty] = useState(false);
  const [settings, setSettings] = useState(false);
  const rowsBox = useRef<HTMLDivElement>(null);
  const tree = useCoreRead('vaultTree', { scope: 'visible' }).value;
  const isVault = filter.k === 'vault';
  const children = isVault ? childVaults(tree?.nodes, filter.v) : [];
  const showChildren = children.length > 0 && search.trim() === '';

  const top = useCallback(() => rowsBox.current?.offsetTop ?? 0, []);
  const [total, setTotal] = useState(0);
  const win = useRowWindow(scroller ?? rowsBox, narrowRowHeight, total, top);
  const list = useItemWindow({ filter, search, sort: 'name', directOnly: showChildren || undefined }, win);
  if (list.total !== total) setTotal(list.total);

  const label = list.label;
  const withVault = (!isVault || children.length > 0) && vaults.list.length > 1;
  const rows = [];
  for (let i = win.start; i < Math.min(win.end, list.total); i++) {
    const row = rowAt(list, i);
    if (!row) continue;
    rows.push(
      <QuickRow
        key={row.id}
        row={row}
        search={search}
        vaultName={withVault ? vaults.name(row.vaultId) : null}
        onOpen={() => openItem(row.id)}
        style={{ position: 'absolute', left: 0, right: 0, top: i * narrowRowHeight, height: narrowRowHeight }}
      />,
    );
  }

  return (
    <div className="m-list">
      <input className="in m-search-field" type="search" placeholder={`Search ${label}`} aria-label={`Search ${label}`} value={search} onChange={(e) => setSearch(e.target.value)} />
      {showChildren && (
        <Group title="Vaults">
          {children.map((n) => (
            <MRow
              key={n.id}
              testId="m-vault"
              icon={<LetterTile name={n.name} shared={n.kind === 'shared'} />}
              title={n.name}
              second={n.hasChildren ? 'Has vaults inside' : undefined}
              count={n.count}
              onClick={() => openList({ k: 'vault', v: n.id })}
            />
          ))}
        </Group>
      )}
      {showChildren && list.total > 0 && <h2 className="m-group-title m-items-in">Items in {label}</h2>}
      <div className="m-rows" ref={rowsBox} style={{ height: list.total * narrowRowHeight }}>
        {rows}
      </div>
      {list.loaded && list.total === 0 && !showChildren && <p className="m-none muted">{search.trim() ? `Nothing matches “${search}”.` : 'Nothing here.'}</p>}
      {search === '' && isVault && filter.v && vaults.can(filter.v, 'manage') && (
        <div className="m-foot">
          <button type="button" className="btn" data-testid="vault-settings" onClick={() => setSettings(true)}>
            Vault settings
          </button>
        </div>
      )}
      {settings && filter.v && <VaultSettingsDialog vaultId={filter.v} onClose={() => setSettings(false)} onDeleted={onVaultDeleted} />}
      {search === '' && filter.k === 'trash' && list.total > 0 && (
        <div className="m-foot">
          <button type="button" className="btn danger" onClick={() => setConfirmEmpty(true)}>
            Empty Recently deleted
          </button>
        </div>
      )}
      {confirmEmpty && <EmptyTrashDialog count={list.total} onClose={() => setConfirmEmpty(false)} />}
    </div>
  );
}
