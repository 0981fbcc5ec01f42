import { useCallback, useEffect, useRef, useState } from 'react';
import type { CoreClient } from '../../core/client';
import { Avatar, Spinner } from '../components/bits';
import { UiIcon } from '../components/UiIcon';
import { call, type RememberedAccount } from '../coreCalls';
import { planHasMembers } from '../shell/org';
import type { AuthMode } from './hashInputs';
import type { useAuthOps } from './useAuthOps';
import { IdpButton } from './IdpButton';
import { bioGlyph, bioKindName, thisPlace } from './wording';

export const autoBioDelayMs = 450;

interface UnlockFormProps {
  core: CoreClient;
  accounts: RememberedAccount[];
  selected: string;
  onSelect: (accountId: string) => void;
  ticket: { ticket: string; email: string } | null; // a sign-in ticket for an existing account
  ready: boolean;
  quiet: boolean;
  ops: ReturnType<typeof useAuthOps>;
  onSignedIn: () => void;
  onMode: (mode: AuthMode) => void;
  onForgotten: () => Promise<void>;
}

export function UnlockForm(props: UnlockFormProps) {
  const { core, accounts, selected, onSelect, ready, quiet, ops } = props;
  const [password, setPassword] = useState('');
  const [menuFor, setMenuFor] = useState<string | null>(null);
  const [bioOn, setBioOn] = useState(false);
  const [bioKind, setBioKind] = useState('password');
  const autoTried = useRef(false);
  const account = accounts.find((a) => a.accountId === selected) ?? accounts[0];
  const kindName = bioKindName(bioKind);

  useEffect(() => {
    let live = true;
    setBioOn(false);
    // The kind names the button, so it is known before the button shows.
    void (async () => {
      const on = await call(core, 'bioEnabled', { accountId: account.accountId }).catch(() => false);
      if (on !== true) return;
      const status = await call(core, 'bioStatus', {}).catch(() => null);
      if (!live) return;
      if (status?.kind) setBioKind(status.kind);
      setBioOn(true);
    })();
    return () => {
      live = false;
    };
  }, [core, account.accountId]);

  // The core reads the stored password after the system prompt and unlocks with it, so the
  // password never reaches the page; it also turns quick unlock off when the service refuses it.
  const bioUnlock = useCallback(
    () =>
      ops.run(
        async () => {
          try {
            const unlocked = await call(core, 'unlockWithBio', { accountId: account.accountId, kind: bioKind });
            if (!unlocked) throw new CancelledQuietly();
          } catch (e) {
            if (!(e instanceof CancelledQuietly)) {
              const still = await call(core, 'bioEnabled', { accountId: account.accountId }).catch(() => false);
              if (still !== true) setBioOn(false);
            }
            throw e;
          }
        },
        props.onSignedIn,
      ),
    [core, account.accountId, bioKind, ops, props.onSignedIn],
  );

  const bioUnlockNow = useRef(bioUnlock);
  bioUnlockNow.current = bioUnlock;

  // Quick unlock starts on its own once per screen: after a quiet lock only when the window
  // comes back into view, otherwise shortly after the screen is ready.
  useEffect(() => {
    if (!bioOn || autoTried.current) return;
    let live = true;
    let stop = () => {};
    if (!ready) return;
    const start = () => {
      if (!live || autoTried.current) return;
      autoTried.current = true;
      void bioUnlockNow.current();
    };
    if (quiet) {
      const onFocus = () => start();
      const onVisible = () => document.visibilityState === 'visible' && start();
      window.addEventListener('focus', onFocus);
      document.addEventListener('visibilitychange', onVisible);
      stop = () => {
        window.removeEventListener('focus', onFocus);
        document.removeEventListener('visibilitychange', onVisible);
      };
    } else {
      const timer = setTimeout(start, autoBioDelayMs);
      stop = () => clearTimeout(timer);
    }
    return () => {
      live = false;
      stop();
    };
  }, [bioOn, ready, quiet, account.accountId]);

  // The "⋯" menu closes on a press outside any menu and on Escape.
  useEffect(() => {
    if (!menuFor) return;
    const onPress = (e: PointerEvent | MouseEvent) => {
      const t = e.target as Element | null;
      if (!t?.closest?.('.acct-menu, [data-testid="acct-more"]')) setMenuFor(null);
    };
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && setMenuFor(null);
    document.addEventListener('pointerdown', onPress);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onPress);
      document.removeEventListener('keydown', onKey);
    };
  }, [menuFor]);

  const forget = async (a: RememberedAccount) => {
    setMenuFor(null);
    await call(core, 'disableBioUnlock', { accountId: a.accountId }).catch(() => {});
    try {
      await call(core, 'forgetAccount', { accountId: a.accountId });
    } catch (e) {
      console.warn('Could not forget the account:', e);
    }
    await props.onForgotten();
  };

  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        // The ticket goes with the account it was made for, so the sign-in links that account.
        const t = props.ticket;
        const idpTicket = t && t.email.toLowerCase() === account.email.toLowerCase() ? { idpTicket: t.ticket } : {};
        void ops.run(() => call(core, 'unlock', { accountId: account.accountId, password, ...idpTicket }), props.onSignedIn);
      }}
    >
      <h2>Unlock your vault</h2>
      {props.ticket !== null && (
        <p className="notice" data-testid="idp-banner">
          Signed in to your Zentrovale account as {props.ticket.email}.
        </p>
      )}
      <div className="acct-list" role="radiogroup" aria-label="Account">
        {accounts.map((a) => (
          <div key={a.accountId} className={a.accountId === account.accountId ? 'acct-row selected' : 'acct-row'}>
            <button
              type="button"
              role="radio"
              aria-checked={a.accountId === account.accountId}
              className="acct-pick"
              onClick={() => onSelect(a.accountId)}
            >
              <Avatar name={a.name} email={a.email} avatar={a.avatar} size={36} />
              <span className="acct-text">
                <strong>{a.name}</strong>
                <span className="muted">
                  {a.email}
                  {a.teamName && planHasMembers(a.plan) ? ` · ${a.teamName}` : ''}
                </span>
              </span>
            </button>
            <button
              type="button"
              className="btn ghost sm acct-more"
              data-testid="acct-more"
              aria-label={`More for ${a.email}`}
              aria-haspopup="menu"
              aria-expanded={menuFor === a.accountId}
              onClick={() => setMenuFor((m) => (m === a.accountId ? null : a.accountId))}
            >
              ⋯
            </button>
            {menuFor === a.accountId && (
              <div className="acct-menu" role="menu">
                {a.accountId !== account.accountId && (
                  <button
                    type="button"
                    role="menuitem"
                    onClick={() => {
                      onSelect(a.accountId);
                      setMenuFor(null);
                    }}
                  >
                    Use this account
                  </button>
                )}
                <button type="button" role="menuitem" className="danger" data-testid="acct-remove" onClick={() => void forget(a)}>
                  Remove from {thisPlace()}
                </button>
              </div>
            )}
          </div>
        ))}
      </div>
      {bioOn && (
        <>
          <button type="button" className="btn primary wide-btn" data-testid="biometric-unlock" disabled={ops.busy} onClick={() => void bioUnlock()}>
            {ops.busy ? (
              <>
                <Spinner /> Unlocking…
              </>
            ) : (
              <>
                <UiIcon name={bioGlyph(bioKind)} /> Unlock with {kindName}
              </>
            )}
          </button>
          <p className="or-line small muted">or use your master password</p>
        </>
      )}
      <div className="field">
        <div className="label-row">
          <label htmlFor="mp">Master password</label>
          <button type="button" className="link small" onClick={() => props.onMode('recover')}>
            Forgot it?
          </button>
        </div>
        <input
          id="mp"
          name="password"
          className="in"
          type="password"
          autoComplete="current-password"
          required
          autoFocus={!bioOn}
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
      </div>
      <button type="submit" className={bioOn ? 'btn wide-btn' : 'btn primary wide-btn'} disabled={ops.busy}>
        {ops.busy && !bioOn ? (
          <>
            <Spinner /> Unlocking…
          </>
        ) : (
          'Unlock'
        )}
      </button>
      {props.ticket === null && <IdpButton core={core} disabled={ops.busy} />}
      <div className="auth-links">
        <button type="button" className="link" onClick={() => props.onMode('signin')}>
          + Add account
        </button>
        <button type="button" className="link" onClick={() => props.onMode('signup')}>
          Create account
        </button>
      </div>
    </form>
  );
}

// A dismissed quick-unlock prompt: nothing to report.
export class CancelledQuietly extends Error {
  constructor() {
    super('');
    this.name = 'CancelledQuietly';
  }
}
