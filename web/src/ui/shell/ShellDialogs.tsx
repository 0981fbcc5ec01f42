// The dialogs both shells open: the new-item chooser and the command palette.
import { useEffect, useMemo, useState } from 'react';
import { useApp } from '../AppContext';
import { GlyphTile } from '../components/GlyphIcon';
import { ModalDialog } from '../components/ModalDialog';
import { call } from '../coreCalls';

interface CatalogueType {
  id: string;
  label: string;
  glyph: string;
  color: string;
}

// Item types as the core's catalogue lists them (label, glyph, colour).
export function catalogueTypes(catalogue: Record<string, unknown>): CatalogueType[] {
  const types = catalogue.types;
  const list = Array.isArray(types) ? types : [];
  return list
    .filter((t): t is Record<string, unknown> => !!t && typeof t === 'object')
    .map((t) => ({
      id: String(t.key ?? ''),
      label: String(t.label ?? t.key ?? ''),
      glyph: String(t.glyph ?? 'app'),
      color: String(t.color ?? '#52677d'),
    }))
    .filter((t) => t.id);
}

export function NewItemDialog({ onClose, onChoose }: { onClose: () => void; onChoose?: (type: string) => void }) {
  const { core } = useApp();
  const [types, setTypes] = useState<CatalogueType[] | null>(null);
  useEffect(() => {
    let live = true;
    call(core, 'itemsCatalogue', {}).then(
      (c) => live && setTypes(catalogueTypes(c)),
      () => live && setTypes([]),
    );
    return () => {
      live = false;
    };
  }, [core]);
  return (
    <ModalDialog onClose={onClose} wide label="New item">
      <h2>New item</h2>
      <div className="type-grid">
        {(types ?? []).map((t) => (
          <button
            key={t.id}
            type="button"
            className="type-choice"
            onClick={() => {
              onChoose?.(t.id);
              onClose();
            }}
          >
            <GlyphTile name={t.glyph} color={t.color} size={36} />
            <span>{t.label}</span>
          </button>
        ))}
      </div>
      <div className="modal-foot">
        <button type="button" className="btn" onClick={onClose}>
          Cancel
        </button>
      </div>
    </ModalDialog>
  );
}

const paletteCommands = [
  { value: 'new', label: 'New item' },
  { value: 'items', label: 'All items' },
  { value: 'generator', label: 'Password generator' },
  { value: 'health', label: 'Security report' },
  { value: 'settings', label: 'Settings' },
  { value: 'lock', label: 'Lock' },
];

// The command palette; searching items joins it with the vault browser.
export function QuickFind({ onClose, onCommand }: { onClose: () => void; onCommand: (value: string) => void }) {
  const [q, setQ] = useState('');
  const shown = useMemo(() => paletteCommands.filter((c) => c.label.toLowerCase().includes(q.trim().toLowerCase())), [q]);
  return (
    <ModalDialog onClose={onClose} label="Quick find">
      <input
        className="in"
        type="search"
        placeholder="Search items and commands"
        aria-label="Search items and commands"
        value={q}
        onChange={(e) => setQ(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && shown[0]) {
            e.preventDefault();
            onClose();
            onCommand(shown[0].value);
          }
        }}
      />
      <ul className="palette" role="listbox" aria-label="Commands">
        {shown.map((c) => (
          <li key={c.value}>
            <button
              type="button"
              className="row"
              onClick={() => {
                onClose();
                onCommand(c.value);
              }}
            >
              {c.label}
            </button>
          </li>
        ))}
      </ul>
    </ModalDialog>
  );
}
