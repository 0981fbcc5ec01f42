// Until the vault browser's item view takes over the items page, the item the shell has selected
// (the one just saved) is named here with Edit and Duplicate, which open the editor. The item
// view calls ItemEditor the same way.
import { useEffect, useState } from 'react';
import type { ItemEntry } from '../../core/commands.gen';
import { useApp } from '../AppContext';
import { call } from '../coreCalls';
import type { ViewApi } from '../shell/viewState';
import { ItemEditor, type EditorOpening } from './ItemEditor';

export function SelectedItemBar({ api }: { api: ViewApi }) {
  const { core, state } = useApp();
  const [entry, setEntry] = useState<ItemEntry | null>(null);
  const [opening, setOpening] = useState<EditorOpening | null>(null);
  const sel = api.view.sel;
  useEffect(() => {
    let live = true;
    if (!sel) {
      setEntry(null);
      return;
    }
    call(core, 'items', { since: 0 }).then(
      (delta) => live && setEntry(delta.upserts.find((u) => u.id === sel)?.value ?? null),
      () => live && setEntry(null),
    );
    return () => {
      live = false;
    };
  }, [core, sel, state.version]);
  if (!entry) return <p className="muted">Choose an item to see it here.</p>;
  return (
    <div className="selected-item">
      <h2>{entry.item.title}</h2>
      <div className="btn-row">
        <button type="button" className="btn" onClick={() => setOpening({ mode: 'edit', entry })}>
          Edit
        </button>
        <button type="button" className="btn" onClick={() => setOpening({ mode: 'duplicate', entry })}>
          Duplicate
        </button>
      </div>
      {opening && <ItemEditor api={api} opening={opening} onClose={() => setOpening(null)} />}
    </div>
  );
}
