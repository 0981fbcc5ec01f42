// What the address hash can bring to the sign-in screen: an invitation, or a sign-in ticket (or
// its error) from a Zentrovale account. Read once; the ticket is taken out of the address.
export interface InviteInput {
  token: string;
  email: string;
}

export type TicketInput =
  | { kind: 'error'; code: string; email: string }
  | { kind: 'ticket'; ticket: string; email: string; name: string; account: boolean };

const tokenPattern = /^[A-Za-z0-9_-]+$/;

export function parseInvite(hash: string): InviteInput | null {
  const m = /(?:^#|^|&|#)invite=([A-Za-z0-9_-]{16,64})(?=&|$)/.exec(hash);
  if (!m) return null;
  let email = '';
  const e = /(?:^#|&|#)email=([^&]*)/.exec(hash);
  if (e) {
    try {
      email = decodeURIComponent(e[1]);
    } catch {
      email = '';
    }
  }
  return { token: m[1], email };
}

export function parseTicket(hash: string): TicketInput | null {
  let params: URLSearchParams;
  try {
    params = new URLSearchParams(hash.replace(/^#/, ''));
  } catch {
    return null;
  }
  const error = params.get('idp_error');
  if (error !== null) return { kind: 'error', code: error, email: params.get('email') ?? '' };
  const ticket = params.get('idp');
  if (ticket === null || ticket.length < 40 || ticket.length > 64 || !tokenPattern.test(ticket)) return null;
  return {
    kind: 'ticket',
    ticket,
    email: params.get('email') ?? '',
    name: params.get('name') ?? '',
    account: params.get('account') === '1',
  };
}

export function dropHash(): void {
  try {
    window.history.replaceState(window.history.state, '', window.location.pathname + window.location.search);
  } catch {
    // an embedder may refuse; the inputs were read already
  }
}

// Reads both inputs from the current address and removes the hash when either is there.
export function takeHashInputs(hash: string = window.location.hash): { invite: InviteInput | null; ticket: TicketInput | null } {
  const invite = parseInvite(hash);
  const ticket = parseTicket(hash);
  if (invite || ticket) dropHash();
  return { invite, ticket };
}

export const ticketErrorMessages: Record<string, string> = {
  cancelled: 'Zentrovale account sign-in was cancelled.',
  expired: 'That sign-in took too long. Try again.',
  unverified: 'Verify your email with your Zentrovale account first, then try again.',
  other_account: 'The Vault account for this email is linked to a different Zentrovale account.',
};

export function ticketErrorMessage(code: string): string {
  return Object.hasOwn(ticketErrorMessages, code)
    ? ticketErrorMessages[code]
    : 'Zentrovale account sign-in didn’t work. Try again, or sign in with your account key.';
}

export type AuthMode = 'unlock' | 'signin' | 'code' | 'recover' | 'signup' | 'join';

export interface InitialChoice {
  mode: AuthMode;
  selected: string | null;
}

// The first mode: an invitation, then a ticket, then remembered accounts, else sign-in.
export function initialMode(
  invite: InviteInput | null,
  ticket: TicketInput | null,
  accounts: readonly { accountId: string; email: string }[],
): InitialChoice {
  const first = accounts[0]?.accountId ?? null;
  if (invite) {
    // An invitation to an address this device remembers: unlock, then join with that account.
    const email = invite.email.toLowerCase();
    const match = email ? accounts.find((a) => a.email.toLowerCase() === email) : undefined;
    return match ? { mode: 'unlock', selected: match.accountId } : { mode: 'signup', selected: first };
  }
  if (ticket?.kind === 'ticket') {
    if (ticket.account) {
      const email = ticket.email.toLowerCase();
      const match = accounts.find((a) => a.email.toLowerCase() === email);
      return match ? { mode: 'unlock', selected: match.accountId } : { mode: 'signin', selected: first };
    }
    return { mode: 'signup', selected: first };
  }
  return { mode: accounts.length ? 'unlock' : 'signin', selected: first };
}
