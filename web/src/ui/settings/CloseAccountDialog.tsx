// "Close your account": a code mailed to the account's address, a ticked confirmation, then
// the account closes and the app locks with the date it will be deleted.
import { useState } from 'react';
import { useApp } from '../AppContext';
import { call } from '../coreCalls';
import { ModalDialog } from '../components/ModalDialog';
import { formatDate } from '../dates';
import { closingDelayMs } from './sections';
import { useDialogAction } from './useDialogAction';

export function CloseAccountDialog({ onClose }: { onClose: () => void }) {
  const { core, state, lock } = useApp();
  const email = state.me!.account.email;
  const [when] = useState(() => formatDate(new Date(Date.now() + closingDelayMs)));
  const [started, setStarted] = useState<{ leavesTeam?: string } | null>(null);
  const [code, setCode] = useState('');
  const [sure, setSure] = useState(false);
  const { busy, error, attempt } = useDialogAction();

  return (
    <ModalDialog label="Close account" onClose={onClose}>
      <h2>Close your account</h2>
      <ul>
        <li>You’re signed out everywhere at once, and no one can sign in to {email}.</li>
        <li>Your vaults, items and attachments are deleted for good on {when}.</li>
        <li>Until {when}, a link in the email keeps your account.</li>
      </ul>
      {!started ? (
        <>
          {error && <p className="error-line" role="alert">{error}</p>}
          <div className="btn-row">
            <button type="button" className="btn" onClick={onClose}>
              Cancel
            </button>
            <button
              type="button"
              className="btn danger"
              data-testid="close-send"
              disabled={busy}
              onClick={() => void attempt(async () => setStarted(await call(core, 'startClose', {})))}
            >
              {busy ? 'Sending…' : 'Email me a code'}
            </button>
          </div>
        </>
      ) : (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void attempt(async () => {
              await call(core, 'closeAccount', { code });
              onClose();
              lock(`Your account is closed. It will be deleted on ${when}; the email we sent has a link to keep it.`, false);
            });
          }}
        >
          {started.leavesTeam && (
            <p className="notice warn">
              You’ll also leave {started.leavesTeam}. Your private vault goes with you; shared vaults stay with them.
            </p>
          )}
          <p>We sent a 6-digit code to {email}.</p>
          <div className="field">
            <label htmlFor="cl-code">Code</label>
            <input
              id="cl-code"
              data-testid="close-code"
              className="in"
              inputMode="numeric"
              autoComplete="one-time-code"
              required
              value={code}
              onChange={(e) => setCode(e.target.value.replace(/\D/g, '').slice(0, 6))}
            />
          </div>
          <label className="check">
            <input type="checkbox" data-testid="close-sure" checked={sure} onChange={(e) => setSure(e.target.checked)} /> I understand my
            vault will be deleted on {when}.
          </label>
          {error && <p className="error-line" role="alert">{error}</p>}
          <div className="btn-row">
            <button type="button" className="btn" onClick={onClose}>
              Cancel
            </button>
            <button type="submit" className="btn danger" data-testid="close-confirm" disabled={!sure || busy}>
              {busy ? 'Closing…' : 'Close my account'}
            </button>
          </div>
        </form>
      )}
    </ModalDialog>
  );
}
