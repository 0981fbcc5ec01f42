import { useState } from 'react';
import type { CoreClient } from '../../core/client';
import { Spinner } from '../components/bits';
import { call } from '../coreCalls';
import { newPasswordProblem } from './passwordChecks';
import { strengthLevel } from './strength';
import type { useAuthOps } from './useAuthOps';

interface RecoverFormProps {
  core: CoreClient;
  ops: ReturnType<typeof useAuthOps>;
  onDone: (accountKey: string) => Promise<void>;
  onBack: () => void;
}

export function RecoverForm({ core, ops, onDone, onBack }: RecoverFormProps) {
  const [email, setEmail] = useState('');
  const [code, setCode] = useState('');
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  return (
    <form
      onSubmit={async (e) => {
        e.preventDefault();
        let key = '';
        await ops.run(
          async () => {
            const problem = await newPasswordProblem(password, confirm, strengthLevel(core, password));
            if (problem) throw new Error(problem);
            key = (await call(core, 'recoverAccount', { email, code, password })).accountKey;
          },
          () => onDone(key),
        );
      }}
    >
      <h2>Recover your account</h2>
      <p className="lead">
        Your family organizer or administrator gives you a one-time recovery code. Enter it with a new master password.
        You’ll get a new account key, so save the new Recovery Kit.
      </p>
      <div className="field">
        <label htmlFor="rc-e">Email</label>
        <input id="rc-e" name="email" className="in" type="email" autoComplete="username" required autoFocus value={email} onChange={(e) => setEmail(e.target.value)} />
      </div>
      <div className="field">
        <label htmlFor="rc-c">Recovery code</label>
        <input
          id="rc-c"
          name="rcode"
          className="in mono"
          type="text"
          placeholder="XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"
          autoComplete="off"
          spellCheck={false}
          required
          value={code}
          onChange={(e) => setCode(e.target.value)}
        />
      </div>
      <div className="field">
        <label htmlFor="rc-p">New master password</label>
        <input id="rc-p" name="password" className="in" type="password" autoComplete="new-password" required value={password} onChange={(e) => setPassword(e.target.value)} />
        <p className="hint small muted">At least 10 characters, or more if your team requires it.</p>
      </div>
      <div className="field">
        <label htmlFor="rc-p2">Confirm new master password</label>
        <input id="rc-p2" name="password2" className="in" type="password" autoComplete="new-password" required value={confirm} onChange={(e) => setConfirm(e.target.value)} />
      </div>
      <button type="submit" className="btn primary wide-btn" disabled={ops.busy}>
        {ops.busy ? (
          <>
            <Spinner /> Recovering…
          </>
        ) : (
          'Recover account'
        )}
      </button>
      <div className="auth-links">
        <button type="button" className="link small" onClick={onBack}>
          Back
        </button>
      </div>
    </form>
  );
}
