// "Change email": a code mailed to the new address, then the code and the master password.
import { useState } from 'react';
import { useApp } from '../AppContext';
import { call } from '../coreCalls';
import { ModalDialog } from '../components/ModalDialog';
import { useToast } from '../toast';
import { useDialogAction } from './useDialogAction';

export function EmailDialog({ onClose }: { onClose: () => void }) {
  const { core } = useApp();
  const toast = useToast();
  const [step, setStep] = useState<1 | 2>(1);
  const [email, setEmail] = useState('');
  const [code, setCode] = useState('');
  const [password, setPassword] = useState('');
  const { busy, error, setError, attempt } = useDialogAction();

  return (
    <ModalDialog label="Change email" onClose={onClose}>
      <h2>Change email</h2>
      {step === 1 ? (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void attempt(async () => {
              await call(core, 'startEmailChange', { email: email.trim() });
              setStep(2);
            });
          }}
        >
          <p>You’ll sign in with the new email. Your master password and account key stay the same, and you stay signed in here; other devices are signed out.</p>
          <div className="field">
            <label htmlFor="ce-email">New email</label>
            <input id="ce-email" data-testid="ce-email" className="in" type="email" required autoFocus value={email} onChange={(e) => setEmail(e.target.value)} />
          </div>
          {error && <p className="error-line" role="alert">{error}</p>}
          <div className="btn-row">
            <button type="button" className="btn" onClick={onClose}>
              Cancel
            </button>
            <button type="submit" className="btn primary" disabled={busy}>
              {busy ? 'Sending…' : 'Send code'}
            </button>
          </div>
        </form>
      ) : (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void attempt(async () => {
              await call(core, 'changeEmail', { email: email.trim(), code, password });
              setPassword('');
              toast('Email changed. Use it to sign in from now on.');
              onClose();
            });
          }}
        >
          <p>We sent a 6-digit code to {email.trim()}. It expires in 15 minutes.</p>
          <div className="field">
            <label htmlFor="ce-code">Code</label>
            <input
              id="ce-code"
              data-testid="ce-code"
              className="in"
              inputMode="numeric"
              autoComplete="one-time-code"
              required
              autoFocus
              value={code}
              onChange={(e) => setCode(e.target.value.replace(/\D/g, '').slice(0, 6))}
            />
          </div>
          <div className="field">
            <label htmlFor="ce-pw">Master password</label>
            <input id="ce-pw" data-testid="ce-pw" className="in" type="password" autoComplete="current-password" required value={password} onChange={(e) => setPassword(e.target.value)} />
          </div>
          {error && <p className="error-line" role="alert">{error}</p>}
          <div className="btn-row">
            <button
              type="button"
              className="btn"
              onClick={() => {
                setCode('');
                setError('');
                setStep(1);
              }}
            >
              Back
            </button>
            <button type="submit" className="btn primary" disabled={busy}>
              {busy ? 'Changing…' : 'Change email'}
            </button>
          </div>
        </form>
      )}
    </ModalDialog>
  );
}
