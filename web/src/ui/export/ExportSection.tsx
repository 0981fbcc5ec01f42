// Settings › Export: a vault's items as a plain CSV file, after the "Export as plain text?"
// confirmation, saved into Downloads by the desktop host or as a browser download.
import { useState } from 'react';
import { useApp } from '../AppContext';
import { effectivePolicies } from '../admin/policies';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { call } from '../coreCalls';
import { useVaults } from '../data/vaults';
import { useToast } from '../toast';
import { saveTextFile } from './download';

export function ExportSection() {
  const { core, state } = useApp();
  const vaults = useVaults();
  const toast = useToast();
  const allowed = vaults.list.filter((v) => vaults.can(v.id, 'export'));
  const [chosen, setChosen] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const vaultId = chosen && allowed.some((v) => v.id === chosen) ? chosen : (allowed[0]?.id ?? null);

  let body;
  if (!effectivePolicies(state.me?.team?.policies).allowExport) {
    body = <p>Your administrator has turned off exports.</p>;
  } else if (!vaultId) {
    body = <p>You don’t have export permission in any vault.</p>;
  } else {
    body = (
      <>
        <p>
          A CSV export is <strong>not encrypted</strong>. Anyone who gets the file can read every password in it.
        </p>
        <div className="row-form">
          <select aria-label="Vault to export" value={vaultId} onChange={(e) => setChosen(e.target.value)}>
            {allowed.map((v) => (
              <option key={v.id} value={v.id}>
                {v.name}
              </option>
            ))}
          </select>
          <button type="button" className="btn" onClick={() => setConfirming(true)}>
            Export vault as CSV
          </button>
        </div>
      </>
    );
  }
  return (
    <div className="card padded">
      <h3>Export</h3>
      {body}
      {confirming && vaultId && (
        <ConfirmDialog
          danger
          title="Export as plain text?"
          text={`Every password in “${vaults.name(vaultId)}” will be readable in the file. Keep it safe and delete it when you’re done.`}
          ok="Export"
          onClose={() => setConfirming(false)}
          onOk={async () => {
            const file = await call(core, 'exportVault', { vaultId });
            const saved = await saveTextFile(file.fileName, file.text, 'text/csv');
            toast(`Exported ${file.count} ${file.count === 1 ? 'item' : 'items'}`);
            if (saved) toast(saved);
          }}
        />
      )}
    </div>
  );
}
