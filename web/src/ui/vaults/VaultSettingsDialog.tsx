// A vault's name, description, travel flag and place; for a private vault of an organisation
// also sharing it, and deleting it. A shared vault's settings are its access dialog.
import { useState } from 'react';
import { useApp } from '../AppContext';
import { useBusyAction } from '../actions';
import { ModalDialog } from '../components/ModalDialog';
import { call } from '../coreCalls';
import { useCoreRead } from '../data/useCoreRead';
import { useVaults } from '../data/vaults';
import { hasMembers, isAdmin, isFamily } from '../shell/org';
import { useToast } from '../toast';
import { everyoneGrants, parentLabels } from './access';
import { DeleteVaultCard } from './DeleteVaultCard';
import { EveryoneSelect } from './EveryoneSelect';
import { ParentVaultPicker } from './ParentVaultPicker';
import { useVaultFields } from './useVaultFields';
import { VaultAccessDialog } from './VaultAccessDialog';

interface VaultDialogProps {
  vaultId: string;
  onClose: () => void;
  onDeleted: () => void;
}

function ShareCard({ vaultId, onShared }: { vaultId: string; onShared: () => void }) {
  const { core, state } = useApp();
  const toast = useToast();
  const word = isFamily(state.me) ? 'family' : 'team';
  const [everyone, setEveryone] = useState(63);
  const [busy, act] = useBusyAction();
  if (!isAdmin(state.me)) {
    return (
      <div className="card padded">
        <p className="small muted">Only your {word}’s owner or an administrator can share vaults. Ask them, or move these items to a shared vault.</p>
      </div>
    );
  }
  const share = async () => {
    const done = await act(async () => {
      await call(core, 'shareVault', { vaultId, grants: everyoneGrants(everyone) });
    });
    if (!done) return;
    toast('Vault shared');
    onShared();
  };
  return (
    <div className="card padded" data-testid="share-vault-card">
      <h3>Share this vault</h3>
      <p className="small">Makes it a shared vault in your {word}, with its items. You can then give groups and individual people access.</p>
      <EveryoneSelect id="sv-every" word={word} noneLabel="No access (choose people next)" value={everyone} onChange={setEveryone} />
      <button type="button" className="btn primary" data-testid="share-vault" disabled={busy} onClick={() => void share()}>
        {busy ? 'Sharing…' : 'Share vault'}
      </button>
    </div>
  );
}

export function VaultSettingsDialog({ vaultId, onClose, onDeleted }: VaultDialogProps) {
  const { core, state } = useApp();
  const toast = useToast();
  const vaults = useVaults();
  const vault = vaults.byId.get(vaultId);
  const parents = useCoreRead('parentOptions', { vaultId }).value;
  const [sharedNow, setSharedNow] = useState(false);
  const { name, setName, description, setDescription, travelSafe, setTravelSafe, parentId, setParentId } = useVaultFields(vault);
  const [busy, act] = useBusyAction();

  if (!vault) return null;
  if (vault.kind === 'shared' || sharedNow) return <VaultAccessDialog vaultId={vaultId} onClose={onClose} onDeleted={onDeleted} />;

  const options = parentLabels(parents?.options);
  const save = async () => {
    const done = await act(async () => {
      await call(core, 'updateVault', {
        vaultId,
        name: name.trim() || vault.name,
        description: description.trim(),
        travelSafe,
        ...(vault.isPrimary ? {} : { parentId }),
      });
    });
    if (!done) return;
    toast('Vault updated');
    onClose();
  };

  return (
    <ModalDialog onClose={onClose} label="Vault settings">
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <h2>Vault settings</h2>
        <div className="field">
          <label htmlFor="vs-name">Name</label>
          <input id="vs-name" className="in" maxLength={80} value={name} onChange={(e) => setName(e.target.value)} />
        </div>
        <div className="field">
          <label htmlFor="vs-desc">Description</label>
          <input id="vs-desc" className="in" maxLength={200} value={description} onChange={(e) => setDescription(e.target.value)} />
        </div>
        <label className="check">
          <input type="checkbox" checked={travelSafe} onChange={(e) => setTravelSafe(e.target.checked)} /> Safe for travel{' '}
          <span className="muted small">(stays visible when Travel Mode is on)</span>
        </label>
        {!vault.isPrimary && (options.length > 0 || vault.parentId) && <ParentVaultPicker value={parentId} onChange={setParentId} options={options} />}
        <div className="modal-foot">
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="btn primary" disabled={busy}>
            Save
          </button>
        </div>
      </form>
      {!vault.isPrimary && (
        <div className="modal-cards">
          {hasMembers(state.me) && <ShareCard vaultId={vaultId} onShared={() => setSharedNow(true)} />}
          <DeleteVaultCard
            vaultId={vaultId}
            name={vault.name}
            onDeleted={() => {
              onDeleted();
              onClose();
            }}
          />
        </div>
      )}
    </ModalDialog>
  );
}
