// Making a vault: private, or (for an organisation's administrators) shared with a starting
// access for everyone; optionally inside another vault.
import { useState } from 'react';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { ModalDialog } from '../components/ModalDialog';
import { call } from '../coreCalls';
import { useCoreRead } from '../data/useCoreRead';
import { hasMembers, isAdmin, isFamily } from '../shell/org';
import { everyoneGrants, parentLabels } from './access';
import { EveryoneSelect } from './EveryoneSelect';
import { ParentVaultPicker } from './ParentVaultPicker';

interface NewVaultDialogProps {
  shared?: boolean;
  onClose: () => void;
  onCreated: (vaultId: string) => void;
}

export function NewVaultDialog({ shared = false, onClose, onCreated }: NewVaultDialogProps) {
  const { core, state } = useApp();
  const run = useRunAction();
  const me = state.me;
  const word = isFamily(me) ? 'family' : 'team';
  const mayShare = hasMembers(me) && isAdmin(me);
  const options = parentLabels(useCoreRead('parentOptions', {}).value?.options);
  const [name, setName] = useState('');
  const [description, setDescription] = useState('');
  const [sharedMode, setSharedMode] = useState(shared && mayShare);
  const [everyone, setEveryone] = useState(63);
  const [parentId, setParentId] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const create = async () => {
    if (busy || !name.trim()) return;
    setBusy(true);
    const made = await run(() =>
      sharedMode
        ? call(core, 'createSharedVault', { name: name.trim(), description: description.trim(), grants: everyoneGrants(everyone), parentId })
        : call(core, 'createVault', { name: name.trim(), description: description.trim(), parentId }),
    );
    setBusy(false);
    if (!made) return;
    onClose();
    onCreated(made.id);
  };

  return (
    <ModalDialog onClose={onClose} label="New vault">
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void create();
        }}
      >
        <h2>{sharedMode ? 'New shared vault' : 'New vault'}</h2>
        <div className="field">
          <label htmlFor="v-name">Name</label>
          <input id="v-name" className="in" required autoFocus maxLength={80} value={name} onChange={(e) => setName(e.target.value)} />
        </div>
        <div className="field">
          <label htmlFor="v-desc">Description (optional)</label>
          <input id="v-desc" className="in" maxLength={200} value={description} onChange={(e) => setDescription(e.target.value)} />
        </div>
        {mayShare ? (
          <>
            <fieldset className="radio-group">
              <legend>Who can use it</legend>
              <label className="check">
                <input type="radio" name="v-who" checked={!sharedMode} onChange={() => setSharedMode(false)} /> Only me
              </label>
              <label className="check">
                <input type="radio" name="v-who" checked={sharedMode} onChange={() => setSharedMode(true)} /> Shared with my {word}
              </label>
            </fieldset>
            {sharedMode && (
              <>
                <EveryoneSelect id="v-every" word={word} noneLabel="No access (choose people later)" value={everyone} onChange={setEveryone} />
                <p className="hint small muted">You can give groups and individual people access after creating it.</p>
              </>
            )}
          </>
        ) : (
          hasMembers(me) && <p className="muted small">This vault is only for you. Your {word}’s owner or an administrator can create shared vaults.</p>
        )}
        {options.length > 0 && <ParentVaultPicker value={parentId} onChange={setParentId} options={options} />}
        <div className="modal-foot">
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="btn primary" disabled={busy || !name.trim()}>
            Create vault
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}
