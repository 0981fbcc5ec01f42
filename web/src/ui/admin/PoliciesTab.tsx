// The Policies tab: the rules the organisation sets for everybody, within the form's ranges.
import { useState } from 'react';
import { useApp } from '../AppContext';
import { useBusyAction } from '../actions';
import { call } from '../coreCalls';
import { useToast } from '../toast';
import { effectivePolicies, numberRanges, type NumberPolicy, type Policies } from './policies';
import type { TabProps } from './slot';

type BoolPolicy = Exclude<keyof Policies, NumberPolicy>;

export function PoliciesTab({ org, reload }: TabProps) {
  const { core } = useApp();
  const toast = useToast();
  const [values, setValues] = useState<Record<keyof Policies, string | boolean>>(() => {
    const p = effectivePolicies(org.team.policies);
    return Object.fromEntries(Object.entries(p).map(([k, v]) => [k, typeof v === 'number' ? String(v) : v])) as Record<keyof Policies, string | boolean>;
  });
  const [busy, act] = useBusyAction();

  const num = (key: NumberPolicy, label: string, note?: string) => {
    const [min, max] = numberRanges[key];
    return (
      <div className="field">
        <label htmlFor={`pol-${key}`}>{label}</label>
        <input
          id={`pol-${key}`}
          className="in"
          type="number"
          required
          min={min}
          max={max}
          step={1}
          value={values[key] as string}
          onChange={(e) => setValues((v) => ({ ...v, [key]: e.target.value }))}
        />
        {note && <p className="hint small muted">{note}</p>}
      </div>
    );
  };
  const box = (key: BoolPolicy, label: string, testId?: string) => (
    <label className="check">
      <input type="checkbox" data-testid={testId} checked={values[key] as boolean} onChange={(e) => setValues((v) => ({ ...v, [key]: e.target.checked }))} /> {label}
    </label>
  );

  const save = async () => {
    const policies = Object.fromEntries(Object.entries(values).map(([k, v]) => [k, typeof v === 'string' ? Number(v) : v])) as unknown as Policies;
    const done = await act(async () => {
      await call(core, 'savePolicies', { policies });
    });
    if (!done) return;
    toast('Policies saved');
    reload();
  };

  return (
    <div className="admin-tab">
      <form
        className="policies-form"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <fieldset>
          <legend>Unlocking</legend>
          {box('allowPasskeyUnlock', 'Allow unlocking with a passkey (website) or Face ID (iPhone app)', 'policy-passkey')}
          <p className="hint small muted">Only on devices that already signed in with the account key and master password. Turning this off stops it everywhere at the next unlock.</p>
          {box('allowOffline', 'Allow opening vaults without a connection', 'policy-offline')}
          <p className="hint small muted">Devices keep an encrypted copy of the vaults. Turning this off deletes those copies the next time each device loads.</p>
        </fieldset>
        <fieldset>
          <legend>Sign-in</legend>
          {num('minMasterLen', 'Minimum master password length', 'Applies to new accounts, recoveries and password changes.')}
          {num('autoLockMin', 'Auto-lock after (minutes idle)', 'Everyone’s vaults lock after this much inactivity.')}
        </fieldset>
        <fieldset>
          <legend>Items</legend>
          {num('genLength', 'Default generated password length', 'Used by Generate buttons and the generator.')}
          {num('clipboardClearSec', 'Clear copied passwords after (seconds)', '0 turns this off.')}
          {box('allowExport', 'Allow people to export vault data')}
        </fieldset>
        <fieldset>
          <legend>Sharing</legend>
          {box('allowShareLinks', 'Allow item share links')}
          {box('shareRequireEmail', 'Share links must be locked to a recipient’s email address')}
          {num('shareMaxDays', 'Longest share link (days)')}
        </fieldset>
        <fieldset>
          <legend>Travel</legend>
          {box('allowTravelMode', 'Allow Travel Mode')}
        </fieldset>
        <fieldset>
          <legend>Browsers</legend>
          {box('allowBrowserFill', 'Allow the browser extension to fill and save logins')}
        </fieldset>
        <fieldset>
          <legend>SSH</legend>
          {box('allowSshAgent', 'Allow the SSH agent to sign with SSH keys from the vault')}
        </fieldset>
        <button type="submit" className="btn primary" disabled={busy}>
          Save policies
        </button>
      </form>
      <p className="small muted">
        The server enforces sharing and Travel Mode rules. Password length, auto-lock, export and clipboard rules are applied by the apps, because the server never sees your passwords or data.
      </p>
    </div>
  );
}
