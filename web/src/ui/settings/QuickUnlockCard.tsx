// Settings › Security: the quick unlock card. The desktop app keeps the master password in the
// system keyring and releases it after the system's own prompt (a fingerprint or the computer
// password); here it is turned on with the master password and turned off again. An organisation
// may forbid it; a browser has no keyring for it.
import { useCallback, useEffect, useState } from 'react';
import type { BioStatus } from '../../core/commands.gen';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { bioKindName } from '../auth/wording';
import { Badge, Spinner } from '../components/bits';
import { call } from '../coreCalls';
import { isFamily } from '../shell/org';
import { useToast } from '../toast';

// What the system prompt asks for, inside a sentence.
export function bioAskFor(kind: string): string {
  return kind === 'fingerprint' ? 'your fingerprint' : 'your computer’s password';
}

// Tells the security strip to read the state again.
export const bioChangedEvent = 'zqr-bio-changed';

type Known = { status: BioStatus | null; on: boolean };

export function QuickUnlockCard() {
  const { core, state } = useApp();
  const me = state.me!;
  const accountId = me.account.id;
  const run = useRunAction();
  const toast = useToast();
  const [known, setKnown] = useState<Known | null>(null);
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const allowed = me.team?.policies?.allowPasskeyUnlock !== false;

  const read = useCallback(async () => {
    const status = await call(core, 'bioStatus', {}).catch(() => null);
    const on = (await call(core, 'bioEnabled', { accountId }).catch(() => false)) === true;
    setKnown({ status, on });
  }, [core, accountId]);

  // Read when shown and whenever the window comes back (the keyring may have changed meanwhile).
  useEffect(() => {
    void read();
    const onVisible = () => document.visibilityState === 'visible' && void read();
    document.addEventListener('visibilitychange', onVisible);
    return () => document.removeEventListener('visibilitychange', onVisible);
  }, [read]);

  const kind = known?.status?.kind ?? 'password';
  const name = bioKindName(kind);

  const turnOn = async () => {
    setBusy(true);
    await run(async () => {
      if (!(await call(core, 'checkMasterPassword', { password }))) throw new Error('That master password isn’t right.');
      try {
        await call(core, 'enableBioUnlock', { accountId, password });
      } catch (e) {
        if ((e as { code?: unknown }).code === 'cancelled') return; // the prompt was dismissed
        throw e;
      }
      setPassword('');
      toast(`${name} unlock is on`);
    });
    setBusy(false);
    await read();
    window.dispatchEvent(new Event(bioChangedEvent));
  };

  const turnOff = async () => {
    await run(async () => {
      await call(core, 'disableBioUnlock', { accountId });
      toast(`${name} unlock is off`);
    });
    await read();
    window.dispatchEvent(new Event(bioChangedEvent));
  };

  let body;
  if (!allowed) {
    body = <p>Your {isFamily(me) ? 'family organizer' : 'administrator'} has turned off unlocking without the master password.</p>;
  } else if (!known) {
    body = (
      <p>
        <Spinner /> Checking…
      </p>
    );
  } else if (!known.status) {
    body = <p className="muted">Quick unlock is only in the desktop app. In a browser, unlock with your master password.</p>;
  } else if (!known.status.available) {
    body = (
      <p className="muted">
        Quick unlock needs a keyring (the Secret Service, such as GNOME Keyring) and the system’s password prompt (polkit with Zentrovale Vault’s
        action installed). Without them, unlock with the master password.
      </p>
    );
  } else if (known.on) {
    body = (
      <p>
        <Badge tone="green">On</Badge>{' '}
        <button type="button" className="btn" data-testid="bio-off" onClick={() => void turnOff()}>
          Turn off
        </button>
      </p>
    );
  } else {
    body = (
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void turnOn();
        }}
      >
        <input type="text" name="username" autoComplete="username" value={me.account.email} readOnly hidden />
        <div className="field">
          <label htmlFor="bio-pw">Master password</label>
          <input
            id="bio-pw"
            className="in"
            type="password"
            autoComplete="current-password"
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
        </div>
        <button type="submit" className="btn primary" data-testid="bio-on" disabled={busy || password === ''}>
          {busy ? (
            <>
              <Spinner /> Checking…
            </>
          ) : (
            `Turn on ${name}`
          )}
        </button>
      </form>
    );
  }

  return (
    <div className="card padded" data-testid="faceid-card">
      <h3>Unlock with {name}</h3>
      <p>
        Unlock this app with {bioAskFor(kind)} instead of typing your master password. Your master password is kept in this computer’s keyring and
        the app asks for {bioAskFor(kind)} before using it; it never leaves this computer. Website passkeys don’t work in the app, so this replaces
        them here.
      </p>
      {body}
    </div>
  );
}
