// Starting an account recovery for a member who forgot their master password: the one-time code
// is shown once, to pass on in person or by phone.
import { useState } from 'react';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { copyToClipboard } from '../clipboard';
import { Spinner } from '../components/bits';
import { ModalDialog } from '../components/ModalDialog';
import { call } from '../coreCalls';
import type { OrgMember, OrgRecord } from './wording';
import { useToast } from '../toast';
import { displayName, family } from './wording';

export function RecoverMemberDialog({ org, member, onClose }: { org: OrgRecord; member: OrgMember; onClose: () => void }) {
  const { core } = useApp();
  const run = useRunAction();
  const toast = useToast();
  const [busy, setBusy] = useState(false);
  const [code, setCode] = useState<string | null>(null);
  const who = displayName(member);

  const start = async () => {
    setBusy(true);
    const r = await run(() => call(core, 'startRecovery', { accountId: member.accountId ?? '' }));
    setBusy(false);
    if (r) setCode(r.code);
  };

  return (
    <ModalDialog onClose={onClose} label={`Recover ${who}`}>
      <h2>Recover {who}?</h2>
      {code === null ? (
        <>
          <p>
            Use this when {member.name || 'they'} can’t sign in because they forgot their master password. You’ll get a one-time recovery code to give them in person or by phone, not by
            email. They enter it with a new master password and get a new account key. You never see their password or their private items.
          </p>
          {member.recoveryStarted && <p className="notice warn">A recovery is already in progress. Starting a new one cancels the old code.</p>}
          <div className="modal-foot">
            <button type="button" className="btn" onClick={onClose}>
              Cancel
            </button>
            <button type="button" className="btn primary" disabled={busy} onClick={() => void start()}>
              {busy ? (
                <>
                  <Spinner /> Preparing…
                </>
              ) : (
                'Start recovery'
              )}
            </button>
          </div>
        </>
      ) : (
        <>
          <p>Give {member.name || 'them'} this code. It works once, for 7 days. We’ve emailed them to say a recovery has started.</p>
          <div className="kit-card">
            <span className="lbl">Recovery code</span>
            <p className="mono kit-key-large" data-testid="recovery-code">
              {code}
            </p>
          </div>
          <p className="small">
            They choose <strong>Recover account</strong> on the sign-in screen. This code won’t be shown again{family(org) ? '' : '; you can start a new recovery if it’s lost'}.
          </p>
          <div className="modal-foot">
            <button
              type="button"
              className="btn"
              onClick={() =>
                void run(async () => {
                  await copyToClipboard(code, 0);
                  toast('Recovery code copied');
                })
              }
            >
              Copy
            </button>
            <button type="button" className="btn primary" onClick={onClose}>
              Done
            </button>
          </div>
        </>
      )}
    </ModalDialog>
  );
}
