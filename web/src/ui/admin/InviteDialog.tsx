// Inviting someone by e-mail with a role, or making a new link for an open invitation; the link
// is shown so it can be passed on when the e-mail could not be sent.
import { useState } from 'react';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { copyToClipboard } from '../clipboard';
import { Spinner } from '../components/bits';
import { ModalDialog } from '../components/ModalDialog';
import { call, type InviteResult } from '../coreCalls';
import type { OrgRecord } from './wording';
import { useToast } from '../toast';
import { givenRoles } from './PeopleTab';
import { family, roleText } from './wording';

interface InviteDialogProps {
  org: OrgRecord;
  email?: string; // an open invitation: make a new link for it
  role?: string;
  onClose: () => void;
}

export function InviteDialog({ org, email: fixedEmail, role: fixedRole, onClose }: InviteDialogProps) {
  const { core } = useApp();
  const run = useRunAction();
  const toast = useToast();
  const renew = fixedEmail !== undefined;
  const [email, setEmail] = useState(fixedEmail ?? '');
  const [role, setRole] = useState(fixedRole && (givenRoles as readonly string[]).includes(fixedRole) ? fixedRole : 'member');
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<InviteResult | null>(null);

  const send = async () => {
    if (busy || !email.trim()) return;
    setBusy(true);
    const r = await run(() => call(core, 'invite', { email: email.trim(), role }));
    setBusy(false);
    if (!r) return;
    if (!renew) setEmail('');
    setResult(r);
  };

  return (
    <ModalDialog onClose={onClose} label="Invite">
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void send();
        }}
      >
        <h2>{renew ? 'New invitation link' : `Invite ${family(org) ? 'a family member' : 'people'}`}</h2>
        <div className="field">
          <label htmlFor="inv-e">Email</label>
          <input id="inv-e" className="in" type="email" required autoFocus={!renew} readOnly={renew} value={email} onChange={(e) => setEmail(e.target.value)} />
        </div>
        <div className="field">
          <label htmlFor="inv-r">Role</label>
          <select id="inv-r" className="in" value={role} onChange={(e) => setRole(e.target.value)}>
            {givenRoles.map((r) => (
              <option key={r} value={r}>
                {roleText(org, r)}
              </option>
            ))}
          </select>
          <p className="hint small muted">Guests only see vaults you share with them directly, not ones shared with everyone.</p>
        </div>
        <p className="small">Invitation links work for 14 days and only for this email address.</p>
        {result && (
          <div className="card padded" data-testid="invite-result">
            <p className="small">
              {result.emailed
                ? `We emailed an invitation to ${result.email}. You can also send them this link:`
                : `We couldn’t send the email. Send ${result.email} this link yourself:`}
            </p>
            <div className="btn-row">
              <input className="in mono" readOnly aria-label="Invitation link" value={result.link} data-testid="invite-link" />
              <button
                type="button"
                className="btn"
                onClick={() =>
                  void run(async () => {
                    await copyToClipboard(result.link, 0);
                    toast('Invitation link copied');
                  })
                }
              >
                Copy
              </button>
            </div>
          </div>
        )}
        <div className="modal-foot">
          <button type="button" className="btn" onClick={onClose}>
            {result ? 'Done' : 'Cancel'}
          </button>
          {!(renew && result) && (
            <button type="submit" className="btn primary" disabled={busy || !email.trim()}>
              {busy ? (
                <>
                  <Spinner /> Sending…
                </>
              ) : renew ? (
                'Send a new link'
              ) : (
                'Send invitation'
              )}
            </button>
          )}
        </div>
      </form>
    </ModalDialog>
  );
}
