// Joining an organisation with the account one already has: after the invitation link signed the
// person in (or unlocked them), this screen says what joining means, asks them to leave the family
// or team they are in, holds an owner back while others are still in theirs, and once they joined
// shows the new organisation's fingerprint that this device pinned.
import { useEffect, useState } from 'react';
import type { CoreClient } from '../../core/client';
import type { TrustState } from '../../core/commands.gen';
import { errorText } from '../actions';
import { Spinner } from '../components/bits';
import { call } from '../coreCalls';
import type { AccountRecord, InvitationInfo } from '../state/account';
import { planHasMembers, planLabels, roleLabel } from '../shell/org';
import { OrgFingerprintCard } from '../trust/OrgTrust';
import type { InviteInput } from './hashInputs';

interface JoinFormProps {
  core: CoreClient;
  invite: InviteInput;
  onDone: () => void;
}

interface Facts {
  invitation: InvitationInfo;
  me: AccountRecord | null;
  others: number; // people besides the signed-in owner in their organisation
}

export function joinText(inv: InvitationInfo): string {
  const plan = inv.plan && Object.hasOwn(planLabels, inv.plan) ? inv.plan : 'individual';
  const role = roleLabel(inv.role ?? 'member', plan).toLowerCase();
  const article = /^[aeiou]/i.test(role) ? 'an' : 'a';
  return `${inv.invitedBy || 'Someone'} invited you to join ${inv.teamName ?? ''} (${planLabels[plan]}) as ${article} ${role}. Once you join, they’ll confirm you.`;
}

export function ownerHeldText(current: string, joining: string): string {
  return `You own ${current}, and it still has other members. Before you can join ${joining}, remove them from ${current}: it closes when you leave it.`;
}

export function JoinForm({ core, invite, onDone }: JoinFormProps) {
  const [facts, setFacts] = useState<Facts | null>(null);
  const [loadError, setLoadError] = useState('');
  const [leave, setLeave] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [joined, setJoined] = useState<TrustState | null>(null);

  useEffect(() => {
    let live = true;
    (async () => {
      const invitation = await call(core, 'invitation', { token: invite.token });
      const me = (await call(core, 'state', {})).me;
      let others = 0;
      if (me?.team?.role === 'owner' && planHasMembers(me.team.plan)) {
        const record = await call(core, 'team', {});
        // Open invitations (no account yet) don't count: they go when the organisation closes.
        others = record.members.filter((m) => m.accountId && m.accountId !== me.account.id).length;
      }
      if (live) setFacts({ invitation, me, others });
    })().catch((e) => live && setLoadError(errorText(e)));
    return () => {
      live = false;
    };
  }, [core, invite.token]);

  if (joined) {
    const family = facts?.invitation.plan === 'families';
    return (
      <div data-testid="join-done">
        <h2>You’ve joined {facts?.invitation.teamName}</h2>
        <p className="lead">
          {family ? 'A family organizer' : 'An administrator'} needs to confirm you before shared vaults appear. Your own
          vaults are ready to use now.
        </p>
        <OrgFingerprintCard trust={joined} />
        <button type="button" className="btn primary wide-btn" autoFocus onClick={onDone}>
          Continue
        </button>
      </div>
    );
  }

  if (loadError) {
    return (
      <div>
        <h2>Join with your invitation</h2>
        <p className="notice warn" role="alert">
          {loadError}
        </p>
        <button type="button" className="btn primary wide-btn" onClick={onDone}>
          Continue to your vault
        </button>
      </div>
    );
  }
  if (!facts) {
    return (
      <p className="notice">
        <Spinner /> Checking your invitation…
      </p>
    );
  }

  const joining = facts.invitation.teamName ?? '';
  const team = facts.me?.team;
  const current = team?.name ?? '';
  const inOrganisation = planHasMembers(team?.plan);
  const held = team?.role === 'owner' && inOrganisation && facts.others > 0;
  const canJoin = !held && (!inOrganisation || leave);

  return (
    <form
      onSubmit={async (e) => {
        e.preventDefault();
        setBusy(true);
        setError('');
        try {
          await call(core, 'joinOrganisation', { token: invite.token, ...(inOrganisation ? { leave: team?.id ?? '' } : {}) });
          setJoined(await call(core, 'trustState', {}));
        } catch (reason) {
          setError(errorText(reason));
        } finally {
          setBusy(false);
        }
      }}
    >
      <h2>Join {joining}</h2>
      <p className="notice" data-testid="invite-banner">
        {joinText(facts.invitation)}
      </p>
      {held ? (
        <p className="notice warn" data-testid="join-held">
          {ownerHeldText(current, joining)}
        </p>
      ) : inOrganisation ? (
        <>
          <p className="lead">
            You’re in {current} now, and you can be in one family or team at a time. Joining {joining} means leaving{' '}
            {current}: you lose its shared vaults. Your own vaults stay yours.
          </p>
          <label className="check">
            <input type="checkbox" data-testid="join-leave" checked={leave} onChange={(e) => setLeave(e.target.checked)} />
            Leave {current}
          </label>
        </>
      ) : (
        <p className="lead">Your own vaults stay yours and come with you.</p>
      )}
      {error && (
        <p className="error-line" role="alert" data-testid="join-error">
          {error}
        </p>
      )}
      <button type="submit" className="btn primary wide-btn" data-testid="join-org" disabled={busy || !canJoin}>
        {busy ? (
          <>
            <Spinner /> Joining…
          </>
        ) : (
          `Join ${joining}`
        )}
      </button>
      <div className="auth-links">
        <button type="button" className="link small" onClick={onDone}>
          Not now
        </button>
      </div>
    </form>
  );
}
