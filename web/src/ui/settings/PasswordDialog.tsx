// "Change master password": the policy's length, a strong enough new password, both entries
// equal; then the core changes it (other devices sign in again with the new one).
import { useState } from 'react';
import { useApp } from '../AppContext';
import { call } from '../coreCalls';
import { ModalDialog } from '../components/ModalDialog';
import { Meter } from '../components/bits';
import { useStrength } from '../editor/useStrength';
import { useToast } from '../toast';
import { useDialogAction } from './useDialogAction';

export function minMasterLength(policies: Record<string, unknown> | undefined): number {
  const n = policies?.minMasterLen;
  return typeof n === 'number' && n > 0 ? n : 10;
}

export function newMasterPasswordProblem(next: string, again: string, minLen: number, level: number): string | null {
  if (next.length < minLen) return `Use at least ${minLen} characters.`;
  if (level < 3) return 'Choose a stronger master password: four or more random words works well.';
  if (next !== again) return 'The new passwords don’t match.';
  return null;
}

export function PasswordDialog({ onClose }: { onClose: () => void }) {
  const { core, state } = useApp();
  const toast = useToast();
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [again, setAgain] = useState('');
  const { busy, error, setError, attempt } = useDialogAction();
  const strength = useStrength(core, next, next !== '');

  const submit = async () => {
    setError('');
    const level = (await call(core, 'estimateStrength', { password: next })).lvl;
    const problem = newMasterPasswordProblem(next, again, minMasterLength(state.me?.team?.policies), level);
    if (problem) return setError(problem);
    await attempt(async () => {
      await call(core, 'changePassword', { current, next });
      // With quick unlock on, the keyring gets the new password (or quick unlock turns off).
      const accountId = state.me?.account.id;
      if (accountId) await call(core, 'refreshBioSecret', { accountId, password: next }).catch(() => {});
      setCurrent('');
      setNext('');
      setAgain('');
      toast('Master password changed');
      onClose();
    });
  };

  return (
    <ModalDialog label="Change master password" onClose={onClose}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <h2>Change master password</h2>
        <div className="field">
          <label htmlFor="cp-cur">Current master password</label>
          <input id="cp-cur" className="in" type="password" autoComplete="current-password" required value={current} onChange={(e) => setCurrent(e.target.value)} />
        </div>
        <div className="field">
          <label htmlFor="cp-new">New master password</label>
          <input id="cp-new" className="in" type="password" autoComplete="new-password" required value={next} onChange={(e) => setNext(e.target.value)} />
          {next !== '' && strength && (
            <div className="strength">
              <Meter pct={strength.pct} color={strength.color} />
              <span className="small">{strength.label}</span>
            </div>
          )}
        </div>
        <div className="field">
          <label htmlFor="cp-again">Confirm new master password</label>
          <input id="cp-again" className="in" type="password" autoComplete="new-password" required value={again} onChange={(e) => setAgain(e.target.value)} />
        </div>
        {error && (
          <p className="error-line" role="alert">
            {error}
          </p>
        )}
        <div className="btn-row">
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="btn primary" disabled={busy}>
            {busy ? 'Changing…' : 'Change master password'}
          </button>
        </div>
        <p className="small muted">Your account key doesn’t change. Other devices will ask for the new password next time they unlock.</p>
      </form>
    </ModalDialog>
  );
}
