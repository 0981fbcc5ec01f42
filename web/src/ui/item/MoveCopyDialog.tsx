// Moving or copying an item to another vault; the core re-encrypts it with that vault's key.
import { useRef, useState } from 'react';
import type { ItemEntry } from '../../core/commands.gen';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { ModalDialog } from '../components/ModalDialog';
import { call, type VaultNodeInfo } from '../coreCalls';
import { has } from '../data/perms';
import { useCoreRead } from '../data/useCoreRead';
import { useToast } from '../toast';

export interface TargetOption {
  id: string;
  label: string;
  disabled: boolean;
}

// Tree order, four no-break spaces per level; vaults the user may create in, and (disabled) those
// that only lead to one; the item's own vault disabled.
export function targetOptions(nodes: VaultNodeInfo[], currentVaultId: string): TargetOption[] {
  const out: TargetOption[] = [];
  nodes.forEach((n, i) => {
    const creatable = has(n.perms, 'create');
    let below = false;
    for (let j = i + 1; j < nodes.length && nodes[j].depth > n.depth; j++) {
      if (has(nodes[j].perms, 'create')) {
        below = true;
        break;
      }
    }
    if (!creatable && !below) return;
    out.push({ id: n.id, label: '\u00a0\u00a0\u00a0\u00a0'.repeat(n.depth) + n.name, disabled: !creatable || n.id === currentVaultId });
  });
  return out;
}

// The "To vault" choice of moving and of bulk moves.
export function TargetVaultField({ options, value, onChange }: { options: TargetOption[]; value: string; onChange: (id: string) => void }) {
  return (
    <label className="field">
      <span className="field-label">To vault</span>
      <select className="in" value={value} onChange={(e) => onChange(e.target.value)}>
        <option value="" disabled>
          Choose a vault
        </option>
        {options.map((o) => (
          <option key={o.id} value={o.id} disabled={o.disabled}>
            {o.label}
          </option>
        ))}
      </select>
    </label>
  );
}

function idemKey(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

interface MoveCopyProps {
  entry: ItemEntry;
  onClose: () => void;
  onDone: (newId: string) => void;
}

export function MoveCopyDialog({ entry, onClose, onDone }: MoveCopyProps) {
  const { core } = useApp();
  const run = useRunAction();
  const toast = useToast();
  const tree = useCoreRead('vaultTree', { scope: 'all' }).value;
  const [target, setTarget] = useState('');
  const [copy, setCopy] = useState(false);
  const [busy, setBusy] = useState(false);
  // One key per choice: pressing again after a network failure repeats the same move, not a new one.
  const keys = useRef(new Map<string, string>());
  const options = targetOptions(tree?.nodes ?? [], entry.vaultId);
  const targetName = tree?.nodes.find((n) => n.id === target)?.name ?? '';

  const confirm = async () => {
    const choice = `${target}|${copy}`;
    if (!keys.current.has(choice)) keys.current.set(choice, idemKey());
    const idem = { current: keys.current.get(choice)! };
    setBusy(true);
    const moved = await run(() => call(core, 'moveItem', { itemId: entry.id, targetVaultId: target, copy, idem: idem.current }));
    setBusy(false);
    if (!moved) return;
    toast(`${copy ? 'Copied' : 'Moved'} to ${targetName}`);
    onDone(moved.id);
    onClose();
  };

  return (
    <ModalDialog onClose={onClose} label="Move or copy item">
      <h2>Move or copy “{entry.item.title}”</h2>
      <TargetVaultField options={options} value={target} onChange={setTarget} />
      <label className="check">
        <input type="checkbox" checked={copy} onChange={(e) => setCopy(e.target.checked)} /> Keep the original (copy instead of move)
      </label>
      <p className="muted small">The item is re-encrypted with the other vault’s key on this device. People with access to that vault will see it.</p>
      <div className="modal-foot">
        <button type="button" className="btn" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="btn primary" disabled={!target || busy} onClick={() => void confirm()}>
          {copy ? 'Copy' : 'Move'}
        </button>
      </div>
    </ModalDialog>
  );
}
