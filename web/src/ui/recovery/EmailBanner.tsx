import { useState } from 'react';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { CodeInput } from '../components/CodeInput';
import { call } from '../coreCalls';
import { useToast } from '../toast';

// Stays at the top until the address is confirmed; confirming updates the account record, which
// removes the banner.
export function EmailBanner({ email }: { email: string }) {
  const { core } = useApp();
  const run = useRunAction();
  const toast = useToast();
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  return (
    <form
      className="banner email-banner"
      data-testid="email-banner"
      onSubmit={async (e) => {
        e.preventDefault();
        setBusy(true);
        const ok = await run(async () => {
          await call(core, 'verifyEmail', { code });
          return true;
        });
        setBusy(false);
        if (ok) toast('Email confirmed');
      }}
    >
      <span>
        Confirm your email address. We sent a 6-digit code to <strong>{email}</strong>.
      </span>
      <label htmlFor="vcode" className="visually-hidden">
        Code
      </label>
      <input type="text" name="username" autoComplete="username" value={email} readOnly hidden />
      <CodeInput id="vcode" value={code} onChange={setCode} small autoFocus={false} />
      <button type="submit" className="btn sm primary" disabled={busy}>
        Confirm
      </button>
      <button
        type="button"
        className="btn sm"
        onClick={async () => {
          const ok = await run(async () => {
            await call(core, 'resendVerification', {});
            return true;
          });
          if (ok) toast('New code sent');
        }}
      >
        Send a new code
      </button>
    </form>
  );
}
