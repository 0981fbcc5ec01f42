// The command palette: the newest matching items of every vault (Recently deleted left out), then
// the matching commands, chosen with the arrow keys and Enter; the highlighted item's user name,
// password or code can be copied from the bar under the list, or with the copy keys, without
// opening it.
import { useState } from 'react';
import { ModalDialog } from '../components/ModalDialog';
import { UiIcon } from '../components/UiIcon';
import { useCoreRead } from '../data/useCoreRead';
import { useVaults } from '../data/vaults';
import { ItemLogo } from '../item/ItemLogo';
import { quickActions, RowCopyButton, useRowCopy } from '../narrow/QuickRow';
import { quickCopyFor } from '../shell/keyboard';

export const quickCommands = [
  { id: 'new', label: 'New item' },
  { id: 'generator', label: 'Password generator' },
  { id: 'health', label: 'Security report' },
  { id: 'settings', label: 'Settings' },
  { id: 'lock', label: 'Lock' },
] as const;

export function stepHighlight(i: number, n: number, key: 'ArrowDown' | 'ArrowUp'): number {
  const m = Math.max(1, n);
  return key === 'ArrowDown' ? (i + 1) % m : (i - 1 + n + m) % m;
}

interface QuickFindProps {
  onClose: () => void;
  onOpenItem: (itemId: string) => void;
  onCommand: (id: string) => void;
}

export function QuickFind({ onClose, onOpenItem, onCommand }: QuickFindProps) {
  const [query, setQuery] = useState('');
  const [hi, setHi] = useState(0);
  const q = query.trim().toLowerCase();
  const found = useCoreRead('quickFind', { query: q, limit: 8 }).value;
  const items = found?.rows ?? [];
  const commands = quickCommands.filter((c) => c.label.toLowerCase().includes(q));
  const rows = [
    ...items.map((r) => ({ id: `qf-${r.id}`, run: () => onOpenItem(r.id), item: r, command: null })),
    ...commands.map((c) => ({ id: `qf-cmd-${c.id}`, run: () => onCommand(c.id), item: null, command: c })),
  ];
  const active = rows.length ? Math.min(hi, rows.length - 1) : -1;
  const vaults = useVaults();
  const copyRow = useRowCopy();
  const activeItem = active >= 0 ? rows[active].item : null;
  const copies = activeItem ? quickActions(activeItem, vaults.can(activeItem.vaultId, 'copy')) : [];

  const choose = (i: number) => {
    const row = rows[i];
    if (!row) return;
    onClose();
    row.run();
  };

  return (
    <ModalDialog onClose={onClose} label="Quick find">
      {/* The copy keys work from the search field and from the copy bar's buttons alike. */}
      <div
        className="qf"
        onKeyDown={(e) => {
          const what = activeItem ? quickCopyFor(e) : null;
          if (activeItem && what && copies.includes(what)) {
            e.preventDefault();
            void copyRow(activeItem, what);
          }
        }}
      >
        <div className="qf-search">
          <UiIcon name="search" size={16} />
          <input
            className="in"
            role="combobox"
            aria-expanded="true"
            aria-controls="qf-list"
            aria-autocomplete="list"
            aria-activedescendant={active >= 0 ? rows[active].id : undefined}
            placeholder="Search items and commands"
            aria-label="Search items and commands"
            autoFocus
            value={query}
            onChange={(e) => {
              setQuery(e.target.value);
              setHi(0);
            }}
            onKeyDown={(e) => {
              if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
                e.preventDefault();
                setHi(stepHighlight(Math.max(0, active), rows.length, e.key));
              } else if (e.key === 'Enter') {
                e.preventDefault();
                choose(active);
              }
            }}
          />
        </div>
        <ul id="qf-list" className="qf-list" role="listbox" aria-label="Results">
          {rows.map((row, i) => (
            <li
              key={row.id}
              id={row.id}
              role="option"
              aria-selected={i === active}
              className={i === active ? 'qf-row active' : 'qf-row'}
              onMouseMove={() => i !== active && setHi(i)}
              onClick={() => choose(i)}
            >
              {row.item ? (
                <>
                  <ItemLogo facts={row.item} />
                  <span className="qf-text">
                    <span className="qf-title">{row.item.title}</span>
                    <span className="qf-sub">{row.item.subtitle}</span>
                  </span>
                </>
              ) : (
                <>
                  <span className="qf-cmd-icon" aria-hidden="true">
                    ›
                  </span>
                  <span className="qf-text">
                    <span className="qf-title">{row.command!.label}</span>
                    <span className="qf-sub">Command</span>
                  </span>
                </>
              )}
            </li>
          ))}
        </ul>
        {rows.length === 0 && <p className="qf-empty muted">No matches.</p>}
        {activeItem && copies.length > 0 && (
          <div className="qf-copy" data-testid="qf-copy">
            <span className="small muted">Copy from {activeItem.title}:</span>
            {copies.map((id) => (
              <RowCopyButton key={id} id={id} onCopy={() => void copyRow(activeItem, id)} />
            ))}
          </div>
        )}
        <p className="qf-foot">↑ ↓ to move · Enter to open · Esc to close</p>
      </div>
    </ModalDialog>
  );
}
