// Deleting a vault for everyone, confirmed by typing its name exactly.
import { useEffect, useState } from 'react';
import { useApp } from '../AppContext';
import { useBusyAction } from '../actions';
import { call } from '../coreCalls';
import { useToast } from '../toast';

export function itemsWord(n: number): string {
  return n === 1 ? 'item' : 'items';
}

// Every item of the vault: live ones, and those in Archive and Recently deleted.
export function useVaultItemCount(vaultId: string): number | null {
  const { core, state } = useApp();
  const [count, setCount] = useState<number | null>(null);
  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const own = await call(core, 'itemList', { filter: { k: 'vault', v: vaultId }, directOnly: true, limit: 0 });
        let n = own.total;
        for (const k of ['archive', 'trash'] as const) {
          for (let offset = 0; ; offset += 1000) {
            const page = await call(core, 'itemList', { filter: { k }, offset, limit: 1000 });
            n += page.rows.filter((r) => r.vaultId === vaultId).length;
            if (offset + 1000 >= page.total) break;
          }
        }
        if (live) setCount(n);
      } catch (e) {
        console.warn('Could not count the vault’s items:', e);
      }
    })();
    return () => {
      live = false;
    };
  }, [core, vaultId, state.version]);
  return count;
}

interface DeleteVaultCardProps {
  vaultId: string;
  name: string;
  inside?: string[]; // names of the vaults directly inside it
  onDeleted: () => void;
}

export function DeleteVaultCard({ vaultId, name, inside = [], onDeleted }: DeleteVaultCardProps) {
  const { core } = useApp();
  const toast = useToast();
  const count = useVaultItemCount(vaultId);
  const [typed, setTyped] = useState('');
  const [busy, act] = useBusyAction();
  const n = count ?? 0;
  const k = inside.length;
  const moved = k > 0 ? ` The ${k} ${k === 1 ? 'vault' : 'vaults'} inside it (${inside.join(', ')}) move to the top level; they and their items are not deleted.` : '';

  const remove = async () => {
    const done = await act(async () => {
      await call(core, 'deleteVault', { vaultId });
    });
    if (!done) return;
    toast('Vault deleted');
    onDeleted();
  };

  return (
    <div className="card padded danger-card">
      <h3>Delete this vault</h3>
      <p className="small">
        Deletes the vault and its {n} {itemsWord(n)} for everyone. This can’t be undone.{moved} Type the vault’s name to confirm.
      </p>
      <div className="field">
        <label htmlFor="vd-name">Vault name to confirm</label>
        <input id="vd-name" className="in" autoComplete="off" value={typed} onChange={(e) => setTyped(e.target.value)} />
      </div>
      <button type="button" className="btn danger" disabled={busy || count === null || typed !== name} onClick={() => void remove()}>
        Delete vault
      </button>
    </div>
  );
}
