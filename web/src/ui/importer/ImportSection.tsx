// Settings › Import: the assistant for moving from another app, and a one-step quick import of a
// CSV or Bitwarden JSON file into one vault.
import { useRef, useState } from 'react';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { call } from '../coreCalls';
import { useVaults } from '../data/vaults';
import { useToast } from '../toast';
import { ImportDialog } from './ImportDialog';
import { plural } from './wording';

export function ImportSection() {
  const { core } = useApp();
  const vaults = useVaults();
  const toast = useToast();
  const run = useRunAction();
  const writable = vaults.list.filter((v) => vaults.can(v.id, 'create'));
  const [chosen, setChosen] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const [assistant, setAssistant] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const vaultId = chosen && writable.some((v) => v.id === chosen) ? chosen : (writable[0]?.id ?? null);

  const quickImport = async (file: File) => {
    if (!vaultId) return;
    setRunning(true);
    await run(async () => {
      const r = await call(core, 'quickImport', { vaultId, fileName: file.name, text: await file.text() });
      toast(`Imported ${plural(r.saved, ' item', ' items')} into ${r.vaultName}`);
    });
    setRunning(false);
    if (input.current) input.current.value = '';
  };

  return (
    <div className="card padded">
      <h3>Import</h3>
      <button type="button" className="btn primary" onClick={() => setAssistant(true)}>
        Migrate from another app…
      </button>
      <p className="small muted">Step-by-step for 1Password (with vaults and attachments), Chrome, Safari, Bitwarden, LastPass and more.</p>
      <p>
        CSV from 1Password, LastPass, Chrome, Edge, Firefox, Safari or most other managers, or an unencrypted Bitwarden JSON export. The file is read on
        this device and each item is encrypted before it’s saved. Delete the export file afterwards.
      </p>
      <div className="row-form">
        <select aria-label="Import into vault" value={vaultId ?? ''} onChange={(e) => setChosen(e.target.value)}>
          {writable.map((v) => (
            <option key={v.id} value={v.id}>
              {v.name}
            </option>
          ))}
        </select>
        <label className={running || !vaultId ? 'btn disabled' : 'btn'}>
          {running ? 'Importing…' : 'Choose file'}
          <input
            ref={input}
            type="file"
            className="file-input"
            disabled={running || !vaultId}
            accept=".csv,text/csv,.json,application/json"
            data-testid="quick-import-file"
            onChange={(e) => {
              const file = e.target.files?.[0];
              if (file) void quickImport(file);
            }}
          />
        </label>
      </div>
      {assistant && <ImportDialog onClose={() => setAssistant(false)} />}
    </div>
  );
}
