// Settings › Organize & share: the collections card and its dialog (kept in the encrypted preferences).
import { useEffect, useState } from 'react';
import type { Collection } from '../../core/commands.gen';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { call } from '../coreCalls';
import { ModalDialog } from '../components/ModalDialog';
import { useVaults } from '../data/vaults';

function newCollectionId(): string {
  return crypto.randomUUID();
}

function CollectionDialog({ collection, isNew, onClose }: { collection: Collection; isNew: boolean; onClose: () => void }) {
  const { core } = useApp();
  const run = useRunAction();
  const vaults = useVaults();
  const [name, setName] = useState(collection.name);
  const [chosen, setChosen] = useState<string[]>(collection.vaults);
  const ordered = [...vaults.list].sort((a, b) => Number(b.isPrimary) - Number(a.isPrimary) || a.name.localeCompare(b.name));
  return (
    <ModalDialog label="Collection" onClose={onClose}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void run(async () => {
            await call(core, 'saveCollection', { id: collection.id, name: name.trim(), vaults: chosen });
            onClose();
          });
        }}
      >
        <h2>{isNew ? 'New collection' : 'Edit collection'}</h2>
        <div className="field">
          <label htmlFor="cn">Name</label>
          <input id="cn" className="in" required autoFocus maxLength={60} value={name} onChange={(e) => setName(e.target.value)} />
        </div>
        <fieldset className="field">
          <legend className="lbl">Vaults</legend>
          {ordered.map((v) => (
            <label key={v.id} className="check">
              <input
                type="checkbox"
                checked={chosen.includes(v.id)}
                onChange={(e) => setChosen((c) => (e.target.checked ? [...c, v.id] : c.filter((id) => id !== v.id)))}
              />{' '}
              {v.name}
            </label>
          ))}
        </fieldset>
        <div className="btn-row">
          {!isNew && (
            <button
              type="button"
              className="btn danger left"
              onClick={() =>
                void run(async () => {
                  await call(core, 'deleteCollection', { id: collection.id });
                  onClose();
                })
              }
            >
              Delete
            </button>
          )}
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="btn primary" disabled={name.trim() === ''}>
            Save
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}

export function CollectionsCard() {
  const { core, state } = useApp();
  const [list, setList] = useState<Collection[]>([]);
  const [editing, setEditing] = useState<{ collection: Collection; isNew: boolean } | null>(null);
  useEffect(() => {
    let live = true;
    call(core, 'collections', {}).then(
      (c) => live && setList(c.collections),
      () => live && setList([]),
    );
    return () => {
      live = false;
    };
  }, [core, state.version]);
  return (
    <div className="card padded">
      <h3>Collections</h3>
      <p>
        Group vaults so you can focus on one set at a time, like Work or Home. Pick a collection at the top of the sidebar. Collections are stored
        encrypted and follow you to your other devices.
      </p>
      {list.map((c) => (
        <div key={c.id} className="collection-row">
          <strong>{c.name}</strong> <span className="muted">{c.vaults.length === 1 ? '1 vault' : `${c.vaults.length} vaults`}</span>{' '}
          <button type="button" className="btn sm" onClick={() => setEditing({ collection: c, isNew: false })}>
            Edit
          </button>
        </div>
      ))}
      <button type="button" className="btn" onClick={() => setEditing({ collection: { id: newCollectionId(), name: '', vaults: [] }, isNew: true })}>
        New collection
      </button>
      {editing && <CollectionDialog collection={editing.collection} isNew={editing.isNew} onClose={() => setEditing(null)} />}
    </div>
  );
}
