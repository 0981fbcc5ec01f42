import { useState } from 'react';
import type { CoreClient } from '../../core/client';
import { Spinner } from '../components/bits';
import { call } from '../coreCalls';
import type { AuthMode, TicketInput } from './hashInputs';
import { IdpButton } from './IdpButton';
import type { useAuthOps } from './useAuthOps';

type Ticket = Extract<TicketInput, { kind: 'ticket' }>;

interface SignInFormProps {
  core: CoreClient;
  ops: ReturnType<typeof useAuthOps>;
  ticket: Ticket | null; // only a ticket for an existing vault account
  invitedEmail?: string; // signing in to join an organisation with the invited address
  hasAccounts: boolean;
  onDone: () => Promise<void>;
  onMode: (mode: AuthMode) => void;
  onBack: () => void;
}

export function SignInForm({ core, ops, ticket, invitedEmail, hasAccounts, onDone, onMode, onBack }: SignInFormProps) {
  const fixedEmail = ticket?.email || invitedEmail || '';
  const [email, setEmail] = useState(fixedEmail);
  const [accountKey, setAccountKey] = useState('');
  const [password, setPassword] = useState('');
  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        void ops.run(
          () => call(core, 'signIn', { email, accountKey, password, ...(ticket ? { idpTicket: ticket.ticket } : {}) }),
          onDone,
        );
      }}
    >
      <h2>{ticket ? 'Unlock your vault' : 'Sign in'}</h2>
      {ticket && (
        <p className="notice" data-testid="idp-banner">
          Signed in to your Zentrovale account as {ticket.email}.
        </p>
      )}
      {invitedEmail && !ticket && (
        <p className="notice" data-testid="join-signin-banner">
          Sign in with the account you already have, then join with your invitation.
        </p>
      )}
      <p className="lead">
        {ticket
          ? 'Your vault is end-to-end encrypted, so it still needs your account key (from your Recovery Kit) and master password. This device will remember the account key.'
          : 'Use the account key from your Recovery Kit. This device will remember it.'}
      </p>
      <div className="field">
        <label htmlFor="si-e">Email</label>
        <input
          id="si-e"
          name="email"
          className="in"
          type="email"
          autoComplete="username"
          required
          readOnly={!!fixedEmail}
          autoFocus={!fixedEmail}
          value={email}
          onChange={(e) => setEmail(e.target.value)}
        />
      </div>
      <div className="field">
        <label htmlFor="si-k">Account key</label>
        <input
          id="si-k"
          name="ak"
          className="in mono"
          type="text"
          placeholder="ZQ1-XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX"
          required
          autoComplete="off"
          autoCapitalize="characters"
          spellCheck={false}
          autoFocus={!!fixedEmail}
          value={accountKey}
          onChange={(e) => setAccountKey(e.target.value)}
        />
      </div>
      <div className="field">
        <label htmlFor="si-p">Master password</label>
        <input
          id="si-p"
          name="password"
          className="in"
          type="password"
          autoComplete="current-password"
          required
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
      </div>
      <button type="submit" className="btn primary wide-btn" disabled={ops.busy}>
        {ops.busy ? (
          <>
            <Spinner /> Signing in…
          </>
        ) : (
          'Sign in'
        )}
      </button>
      {!ticket && <IdpButton core={core} disabled={ops.busy} />}
      {hasAccounts ? (
        <div className="auth-links">
          <button type="button" className="link small" onClick={onBack}>
            Back
          </button>
        </div>
      ) : (
        <div className="auth-links">
          <button type="button" className="link" onClick={() => onMode('signup')}>
            Create account
          </button>
          <span aria-hidden="true">·</span>
          <button type="button" className="link" onClick={() => onMode('recover')}>
            Recover account
          </button>
        </div>
      )}
    </form>
  );
}
