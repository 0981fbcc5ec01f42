// Confirming a person who accepted an invitation, or an active member whose keys changed since:
// their key fingerprint is shown to compare with the one in their own Settings before the
// administrator signs their keys.
import { useApp } from '../AppContext';
import { useBusyAction } from '../actions';
import { Spinner } from '../components/bits';
import { ModalDialog } from '../components/ModalDialog';
import { call } from '../coreCalls';
import type { OrgMember, OrgRecord } from './wording';
import { useToast } from '../toast';
import { displayName } from './wording';

export function ConfirmMemberDialog({ org, member, onClose }: { org: OrgRecord; member: OrgMember; onClose: () => void }) {
  const { core } = useApp();
  const toast = useToast();
  const [busy, act] = useBusyAction();
  const who = displayName(member);
  // The record carries the fingerprint of the member's published keys, worked out by the core.
  const fingerprint = member.fingerprint ?? null;

  const confirm = async () => {
    const done = await act(async () => {
      await call(core, 'confirmMember', { member });
    });
    if (!done) return;
    toast(`Confirmed ${who}`);
    onClose();
  };

  return (
    <ModalDialog onClose={onClose} label={`Confirm ${who}?`}>
      <h2>Confirm {who}?</h2>
      {member.status === 'active' ? (
        <p>
          The keys of {member.name || member.email} ({member.email}) changed since they were confirmed, so nobody gives them vault keys now. Confirm them again only if
          the fingerprint below is the one they see.
        </p>
      ) : (
        <p>
          {member.name || member.email} ({member.email}) accepted your invitation. Confirming gives them the keys to the vaults they’re allowed to use in {org.team.name}.
        </p>
      )}
      <div className="card padded">
        <h3>Their key fingerprint</h3>
        <p className="mono fingerprint" data-testid="fingerprint">
          {fingerprint ?? '—'}
        </p>
        <p className="small muted">For extra safety, ask them to read you the fingerprint shown in their Settings and check it matches before you confirm.</p>
      </div>
      <div className="modal-foot">
        <button type="button" className="btn" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="btn primary" autoFocus disabled={busy} onClick={() => void confirm()}>
          {busy ? (
            <>
              <Spinner /> Confirming…
            </>
          ) : (
            'Confirm'
          )}
        </button>
      </div>
    </ModalDialog>
  );
}
