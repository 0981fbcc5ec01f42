import { useState } from 'react';
import type { CoreClient } from '../../core/client';
import { Spinner } from '../components/bits';
import { CodeInput } from '../components/CodeInput';
import { call } from '../coreCalls';
import { useToast } from '../toast';
import type { PendingCode, useAuthOps } from './useAuthOps';

interface CodeFormProps {
  core: CoreClient;
  pending: PendingCode;
  ops: ReturnType<typeof useAuthOps>;
  onDone: () => Promise<void>;
  onBack: () => void;
}

// A new device confirms itself with the code the service e-mailed; a wrong code keeps the form, and
// "Send a new code" asks for another.
export function CodeForm({ core, pending, ops, onDone, onBack }: CodeFormProps) {
  const [code, setCode] = useState('');
  const toast = useToast();
  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        void ops.run(() => call(core, 'finish', { pendingId: pending.pendingId, code }), onDone);
      }}
    >
      <h2>Check your email</h2>
      <p className="lead">
        This is the first time this device has signed in to your account. We sent a 6-digit code to {pending.maskedEmail}.
      </p>
      <input type="text" name="username" autoComplete="username" value={pending.email} readOnly hidden />
      <div className="field">
        <label htmlFor="dc">Code</label>
        <CodeInput id="dc" value={code} onChange={setCode} />
      </div>
      <button type="submit" className="btn primary wide-btn" disabled={ops.busy}>
        {ops.busy ? (
          <>
            <Spinner /> Checking…
          </>
        ) : (
          'Continue'
        )}
      </button>
      <div className="auth-links">
        <button
          type="button"
          className="link small"
          disabled={ops.busy}
          onClick={() => void ops.run(() => call(core, 'resendDeviceCode', { pendingId: pending.pendingId }), () => toast('New code sent'))}
        >
          Send a new code
        </button>
        <span aria-hidden="true">·</span>
        <button type="button" className="link small" onClick={onBack}>
          Back
        </button>
      </div>
    </form>
  );
}
