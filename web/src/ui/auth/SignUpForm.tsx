import { useEffect, useState } from 'react';
import type { CoreClient } from '../../core/client';
import { errorText } from '../actions';
import { Meter, Spinner } from '../components/bits';
import { useStrength } from '../editor/useStrength';
import { call } from '../coreCalls';
import type { InvitationInfo } from '../state/account';
import { planLabels, roleLabel } from '../shell/org';
import type { InviteInput, TicketInput } from './hashInputs';
import { newPasswordProblem } from './passwordChecks';
import { strengthLevel } from './strength';
import type { useAuthOps } from './useAuthOps';

type Ticket = Extract<TicketInput, { kind: 'ticket' }>;

export const planChoices = [
  { value: 'individual', label: 'Individual' },
  { value: 'families', label: 'Families' },
  { value: 'starter', label: 'Teams' },
  { value: 'business', label: 'Business' },
] as const;

export function invitationText(inv: InvitationInfo): string {
  const plan = inv.plan && Object.hasOwn(planLabels, inv.plan) ? inv.plan : 'individual';
  const role = roleLabel(inv.role ?? 'member', plan).toLowerCase();
  const article = /^[aeiou]/i.test(role) ? 'an' : 'a';
  return `${inv.invitedBy || 'Someone'} invited you to join ${inv.teamName ?? ''} (${planLabels[plan]}) as ${article} ${role}. After you create your account, they’ll confirm you.`;
}

interface SignUpFormProps {
  core: CoreClient;
  ops: ReturnType<typeof useAuthOps>;
  invite: InviteInput | null;
  ticket: Ticket | null; // a ticket without a vault account, and no invitation
  onInviteDropped: () => void;
  onDone: (accountKey: string) => Promise<void>;
  onBack: () => void;
  onHaveAccount?: () => void; // with an invitation: sign in with an existing account to join
}

export function SignUpForm({ core, ops, invite, ticket, onInviteDropped, onDone, onBack, onHaveAccount }: SignUpFormProps) {
  const [invitation, setInvitation] = useState<InvitationInfo | null>(null);
  const [inviteError, setInviteError] = useState<string | null>(null);
  const [name, setName] = useState(ticket?.name ?? '');
  const [email, setEmail] = useState(invite?.email || ticket?.email || '');
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const [plan, setPlan] = useState('individual');
  const [teamName, setTeamName] = useState('');
  // The form's own error line: checks and refusals land here, and typing clears it.
  const [error, setError] = useState('');
  const strength = useStrength(core, password, password !== '');
  const edit = (set: (value: string) => void) => (e: { target: { value: string } }) => {
    setError('');
    set(e.target.value);
  };
  const fixedEmail = !!(invite?.email || ticket?.email);

  const token = invite?.token ?? null;
  useEffect(() => {
    if (!token) return;
    let live = true;
    call(core, 'invitation', { token }).then(
      (inv) => live && setInvitation(inv),
      (e) => {
        if (!live) return;
        setInviteError(`${errorText(e)} You can still create an account of your own.`);
        onInviteDropped();
      },
    );
    return () => {
      live = false;
    };
  }, [core, token, onInviteDropped]);

  const withInvite = !!invite;
  const loading = withInvite && !invitation;

  return (
    <form
      onSubmit={async (e) => {
        e.preventDefault();
        let key = '';
        setError('');
        await ops.run(
          async () => {
            const problem = await newPasswordProblem(password, confirm, strengthLevel(core, password));
            if (problem) throw new Error(problem);
            const made = await call(core, 'signUp', {
              name,
              email,
              password,
              plan: withInvite ? 'individual' : plan,
              teamName: withInvite ? '' : teamName,
              ...(invite ? { inviteToken: invite.token } : {}),
              ...(ticket ? { idpTicket: ticket.ticket } : {}),
            });
            key = made.accountKey;
          },
          () => onDone(key),
          setError,
        );
      }}
    >
      <h2>{withInvite ? 'Join with your invitation' : 'Create your account'}</h2>
      {withInvite && !invitation && (
        <p className="notice">
          <Spinner /> Checking your invitation…
        </p>
      )}
      {invitation && (
        <p className="notice" data-testid="invite-banner">
          {invitationText(invitation)}
        </p>
      )}
      {inviteError && <p className="notice warn">{inviteError}</p>}
      {ticket && !withInvite && (
        <p className="notice" data-testid="idp-banner">
          Signed in to your Zentrovale account as {ticket.email}. There’s no Vault account for it yet: create one and it
          will be linked. Your master password is separate and never leaves this device.
        </p>
      )}
      <div className="field">
        <label htmlFor="su-n">Your name</label>
        <input id="su-n" name="name" className="in" type="text" autoComplete="name" required autoFocus maxLength={100} value={name} onChange={edit(setName)} />
      </div>
      <div className="field">
        <label htmlFor="su-e">Email</label>
        <input
          id="su-e"
          name="email"
          className="in"
          type="email"
          autoComplete="username"
          required
          readOnly={fixedEmail}
          value={email}
          onChange={edit(setEmail)}
        />
      </div>
      <div className="field">
        <label htmlFor="su-p">Master password</label>
        <input id="su-p" name="password" className="in" type="password" autoComplete="new-password" required value={password} onChange={edit(setPassword)} aria-describedby="su-p-hint" />
        {password !== '' && strength && (
          <div className="strength" data-testid="su-strength">
            <Meter pct={strength.pct} color={strength.color} label="Master password strength" />
            <span className="small">{strength.label}</span>
          </div>
        )}
        <p id="su-p-hint" className="hint small muted">At least 10 characters. A few unrelated words works well.</p>
      </div>
      <div className="field">
        <label htmlFor="su-p2">Confirm master password</label>
        <input id="su-p2" name="password2" className="in" type="password" autoComplete="new-password" required value={confirm} onChange={edit(setConfirm)} />
      </div>
      {!withInvite && (
        <>
          <fieldset className="plan-choice">
            <legend>Plan</legend>
            {planChoices.map((p) => (
              <label key={p.value} className="plan-option">
                <input type="radio" name="plan" value={p.value} checked={plan === p.value} onChange={() => setPlan(p.value)} />
                {p.label}
              </label>
            ))}
          </fieldset>
          <div className="field">
            <label htmlFor="su-t">
              Family or team name <span className="muted">(Families, Teams)</span>
            </label>
            <input id="su-t" name="teamName" className="in" type="text" placeholder="e.g. Harbor IT" maxLength={100} value={teamName} onChange={edit(setTeamName)} />
          </div>
        </>
      )}
      {error && (
        <p className="error-line" role="alert" data-testid="signup-error">
          {error}
        </p>
      )}
      <button type="submit" className="btn primary wide-btn" disabled={ops.busy || loading}>
        {ops.busy ? (
          <>
            <Spinner /> Creating your keys…
          </>
        ) : withInvite ? (
          'Create account and join'
        ) : (
          'Create account'
        )}
      </button>
      <div className="auth-links">
        {withInvite && onHaveAccount && (
          <>
            <button type="button" className="link small" data-testid="join-existing" onClick={onHaveAccount}>
              I already have an account
            </button>
            <span aria-hidden="true">·</span>
          </>
        )}
        <button type="button" className="link small" onClick={onBack}>
          Back
        </button>
      </div>
    </form>
  );
}
