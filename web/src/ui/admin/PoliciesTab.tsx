// The Policies tab: the rules the organisation sets for everybody, within the form's ranges.
import { useState } from 'react';
import { useApp } from '../AppContext';
import { useBusyAction } from '../actions';
import { call } from '../coreCalls';
import { useToast } from '../toast';
import { effectivePolicies, numberRanges, policyLabels, type FlagPolicy, type NumberPolicy, type Policies } from './policies';
import type { TabProps } from './slot';

export function PoliciesTab({ org, reload }: TabProps) {
  const { core } = useApp();
  const toast = useToast();
  const [values, setValues] = useState<Record<keyof Policies, string | boolean>>(() => {
    const p = effectivePolicies(org.team.policies);
    return Object.fromEntries(Object.entries(p).map(([k, v]) => [k, typeof v === 'number' ? String(v) : v])) as Record<keyof Policies, string | boolean>;
  });
  const [busy, act] = useBusyAction();

  // Each field's label and hint are the rules table's.
  const num = (key: NumberPolicy) => {
    const [min, max] = numberRanges[key];
    const { label, note } = policyLabels[key];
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
  const box = (key: FlagPolicy, testId?: string) => {
    const { label, note } = policyLabels[key];
    return (
      <>
        <label className="check">
          <input type="checkbox" data-testid={testId} checked={values[key] as boolean} onChange={(e) => setValues((v) => ({ ...v, [key]: e.target.checked }))} /> {label}
        </label>
        {note && <p className="hint small muted">{note}</p>}
      </>
    );
  };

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
          {box('allowPasskeyUnlock', 'policy-passkey')}
          {box('allowOffline', 'policy-offline')}
        </fieldset>
        <fieldset>
          <legend>Sign-in</legend>
          {num('minMasterLen')}
          {num('autoLockMin')}
        </fieldset>
        <fieldset>
          <legend>Items</legend>
          {num('genLength')}
          {num('clipboardClearSec')}
          {box('allowExport')}
        </fieldset>
        <fieldset>
          <legend>Sharing</legend>
          {box('allowShareLinks')}
          {box('shareRequireEmail')}
          {num('shareMaxDays')}
        </fieldset>
        <fieldset>
          <legend>Travel</legend>
          {box('allowTravelMode')}
        </fieldset>
        <fieldset>
          <legend>Browsers</legend>
          {box('allowBrowserFill')}
        </fieldset>
        <fieldset>
          <legend>SSH</legend>
          {box('allowSshAgent')}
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
