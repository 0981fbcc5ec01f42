// The organisation's name and logo.
import { useState } from 'react';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { call } from '../coreCalls';
import { useToast } from '../toast';
import { logoFromFile, shownLogo } from './logo';
import type { TabProps } from './slot';
import { family } from './wording';

export function SettingsTab({ org, reload }: TabProps) {
  const { core } = useApp();
  const run = useRunAction();
  const toast = useToast();
  const fam = family(org);
  const [name, setName] = useState(org.team.name);
  const [busy, setBusy] = useState(false);
  const logo = shownLogo(org.team.logo);

  const change = async (action: () => Promise<unknown>, message: string) => {
    setBusy(true);
    const done = await run(async () => {
      await action();
      return true;
    });
    setBusy(false);
    if (done) toast(message);
    reload();
  };

  return (
    <div className="admin-tab settings-form">
      <form
        onSubmit={(e) => {
          e.preventDefault();
          const trimmed = name.trim();
          if (trimmed && trimmed !== org.team.name) void change(() => call(core, 'renameTeam', { name: trimmed }), 'Saved');
        }}
      >
        <div className="field">
          <label htmlFor="tn">{fam ? 'Family' : 'Team'} name</label>
          <div className="btn-row">
            <input id="tn" className="in" required maxLength={100} value={name} onChange={(e) => setName(e.target.value)} />
            <button type="submit" className="btn primary" disabled={busy || !name.trim() || name.trim() === org.team.name}>
              Save
            </button>
          </div>
        </div>
      </form>
      <div className="field">
        <span className="field-label lbl">Logo</span>
        <div className="logo-row">
          {logo ? <img className="team-logo" src={logo} alt="" width={64} height={64} /> : <div className="team-logo none">No logo</div>}
          <input
            id="tlogo"
            data-testid="logo-file"
            type="file"
            aria-label="Logo"
            accept="image/png,image/jpeg,image/svg+xml,image/webp"
            disabled={busy}
            onChange={(e) => {
              const file = e.target.files?.[0];
              e.target.value = '';
              if (file) void change(async () => call(core, 'setTeamLogo', { logo: await logoFromFile(file) }), 'Logo saved');
            }}
          />
          {logo && (
            <button type="button" className="btn sm" disabled={busy} onClick={() => void change(() => call(core, 'setTeamLogo', { logo: null }), 'Logo removed')}>
              Remove logo
            </button>
          )}
        </div>
        <p className="hint small muted">Shown next to the {fam ? 'family' : 'team'} name for everyone, in every app. A square picture works best.</p>
      </div>
    </div>
  );
}
