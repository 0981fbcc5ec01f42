// Deleting a shared vault whose key nobody holds any more, after typing the word delete.
import { useState } from 'react';
import { useApp } from '../AppContext';
import { useBusyAction } from '../actions';
import { ModalDialog } from '../components/ModalDialog';
import { call } from '../coreCalls';
import { useToast } from '../toast';
import { countOf } from '../browse/filters';

export function confirmsDelete(typed: string): boolean {
  return typed.trim().toLowerCase() === 'delete';
}

export function OrphanVaultDialog({ vaultId, items, onClose }: { vaultId: string; items: number; onClose: () => void }) {
  const { core } = useApp();
  const toast = useToast();
  const [typed, setTyped] = useState('');
  const [busy, act] = useBusyAction();
  const remove = async () => {
    if (!confirmsDelete(typed) || busy) return;
    const done = await act(async () => {
      await call(core, 'deleteOrphanVault', { vaultId });
    });
    if (!done) return;
    toast('Vault deleted');
    onClose();
  };
  return (
    <ModalDialog onClose={onClose} label="Delete a vault nobody can open">
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void remove();
        }}
      >
        <h2>Delete a vault nobody can open?</h2>
        <p>Nobody has this vault’s key any more, so its name and its {countOf(items, 'item')} can’t be read by anyone. Deleting it removes it for everyone. This can’t be undone.</p>
        <div className="field">
          <label htmlFor="orph">
            Type <strong>delete</strong> to confirm
          </label>
          <input id="orph" className="in" autoComplete="off" value={typed} onChange={(e) => setTyped(e.target.value)} />
        </div>
        <div className="modal-foot">
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="btn danger" disabled={busy || !confirmsDelete(typed)}>
            Delete vault
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}
