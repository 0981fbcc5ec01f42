import { useCallback, useEffect, useRef, useState } from 'react';
import type { CoreClient } from '../../core/client';
import { Logo, LogoMark } from '../components/LogoMark';
import { call, type RememberedAccount } from '../coreCalls';
import { useCore } from '../coreContext';
import { useToast } from '../toast';
import { VersionLabel } from '../VersionLabel';
import { CodeForm } from './CodeForm';
import { JoinForm } from './JoinForm';
import { dropHash, initialMode, parseInvite, parseTicket, ticketErrorMessage, type AuthMode } from './hashInputs';
import { RecoverForm } from './RecoverForm';
import { SignInForm } from './SignInForm';
import { SignUpForm } from './SignUpForm';
import { UnlockForm } from './UnlockForm';
import { useAuthOps, type PendingCode } from './useAuthOps';

export interface AuthScreenProps {
  core: CoreClient;
  onSignedIn: (accountKey?: string) => void;
  ready: boolean;
  quiet: boolean;
}

export async function readAccounts(core: CoreClient): Promise<RememberedAccount[]> {
  try {
    const list = await call(core, 'accounts', {});
    return Array.isArray(list) ? list.filter((a) => a && typeof a.accountId === 'string') : [];
  } catch (e) {
    console.warn('Could not read the remembered accounts:', e);
    return [];
  }
}

// Everything a signed-out or locked person sees: one screen with a mode. The core does the
// cryptography and talks to the service; this screen only gathers input and shows outcomes.
export function AuthScreen({ core, onSignedIn, ready, quiet }: AuthScreenProps) {
  const toast = useToast();
  const { coreVersion } = useCore();
  // Read once per screen; the parse is pure so a double render reads the same.
  const [hashInputs] = useState(() => ({ invite: parseInvite(window.location.hash), ticket: parseTicket(window.location.hash) }));
  const [invite, setInvite] = useState(hashInputs.invite);
  const ticket = hashInputs.ticket?.kind === 'ticket' ? hashInputs.ticket : null;
  const [accounts, setAccounts] = useState<RememberedAccount[] | null>(null);
  const [mode, setMode] = useState<AuthMode>('signin');
  const [selected, setSelected] = useState<string | null>(null);
  const [pending, setPending] = useState<PendingCode | null>(null);
  const started = useRef(false);

  const onNeedsCode = useCallback((p: PendingCode) => {
    setPending(p);
    setMode('code');
  }, []);
  const ops = useAuthOps(onNeedsCode);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    const t = hashInputs.ticket;
    if (t) dropHash();
    if (t?.kind === 'error') toast(ticketErrorMessage(t.code), true);
    void readAccounts(core).then((list) => {
      const choice = initialMode(hashInputs.invite, t, list);
      setAccounts(list);
      setMode(choice.mode);
      setSelected(choice.selected);
    });
  }, [core, hashInputs, toast]);

  const reloadAccounts = useCallback(async () => {
    const list = await readAccounts(core);
    setAccounts(list);
    return list;
  }, [core]);

  const dropInvite = useCallback(() => {
    setInvite(null);
    dropHash();
  }, []);

  const remembered = accounts ?? [];
  const back = () => setMode(remembered.length ? 'unlock' : 'signin');
  // Signed in with an account that already existed while an invitation waits: the join screen
  // comes before the vault.
  const signedIn = () => {
    if (invite) setMode('join');
    else onSignedIn();
  };
  const finishSignIn = (accountKey?: string) => async () => {
    await reloadAccounts();
    if (invite && accountKey === undefined) setMode('join');
    else onSignedIn(accountKey);
  };

  let form = null;
  if (accounts === null) {
    form = null;
  } else if (mode === 'join' && invite) {
    form = (
      <JoinForm
        core={core}
        invite={invite}
        onDone={async () => {
          dropInvite();
          await reloadAccounts();
          onSignedIn(undefined);
        }}
      />
    );
  } else if (mode === 'unlock' && remembered.length) {
    form = (
      <UnlockForm
        core={core}
        accounts={remembered}
        selected={selected ?? remembered[0].accountId}
        onSelect={setSelected}
        ticket={ticket?.account ? ticket : null}
        ready={ready}
        quiet={quiet}
        ops={ops}
        onSignedIn={signedIn}
        onMode={setMode}
        onForgotten={async () => {
          const list = await reloadAccounts();
          setSelected(list[0]?.accountId ?? null);
          if (!list.length) setMode('signin');
        }}
      />
    );
  } else if (mode === 'code' && pending) {
    form = <CodeForm core={core} pending={pending} ops={ops} onDone={finishSignIn()} onBack={back} />;
  } else if (mode === 'recover') {
    form = <RecoverForm core={core} ops={ops} onDone={(key) => finishSignIn(key)()} onBack={back} />;
  } else if (mode === 'signup') {
    form = (
      <SignUpForm
        core={core}
        ops={ops}
        invite={invite}
        ticket={ticket && !ticket.account && !invite ? ticket : null}
        onInviteDropped={dropInvite}
        onHaveAccount={() => setMode('signin')}
        onDone={(key) => {
          if (invite) dropHash();
          return finishSignIn(key)();
        }}
        onBack={back}
      />
    );
  } else {
    form = (
      <SignInForm
        core={core}
        ops={ops}
        ticket={ticket?.account ? ticket : null}
        invitedEmail={invite?.email || undefined}
        hasAccounts={remembered.length > 0}
        onDone={finishSignIn()}
        onMode={setMode}
        onBack={back}
      />
    );
  }

  return (
    <main className="auth native">
      <section className="auth-hero">
        <LogoMark size={64} tone="dark" />
        <h1>Everything you keep safe, in one vault.</h1>
        <p>End-to-end encrypted. Only you hold the keys.</p>
      </section>
      <section className="auth-panel">
        <Logo size={36} tone="light" />
        <div className="box">{form}</div>
        <footer className="auth-foot">
          <span className="small muted" data-testid="core-version">
            Core {coreVersion}
          </span>
          <VersionLabel />
        </footer>
      </section>
    </main>
  );
}
