// The sign-in screen against a scripted core transport (the boundary to the native core): which
// commands it sends, and what it shows for the answers.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CoreClient } from '../../core/client';
import { CoreError } from '../../core/errors';
import type { CoreTransport } from '../../core/transports';
import { CoreProvider } from '../coreContext';
import { ToastProvider } from '../toast';
import { AuthScreen } from './AuthScreen';
import { providerStartAddress } from './IdpButton';

afterEach(() => {
  cleanup();
  window.history.replaceState(null, '', '/');
});

type Script = Record<string, (args: Record<string, unknown>) => unknown>;

function scriptedCore(script: Script) {
  const calls: [string, Record<string, unknown>][] = [];
  const transport: CoreTransport = {
    kind: 'http',
    invoke: async (command, args) => {
      calls.push([command, args as Record<string, unknown>]);
      const answer = script[command];
      if (!answer) throw new CoreError({ message: `Unknown command: ${command}`, code: 'unknown_command' });
      return answer(args as Record<string, unknown>);
    },
    listen: () => () => {},
  };
  return { core: new CoreClient(transport), calls };
}

const ann = { accountId: 'a1', email: 'ann@example.com', name: 'Ann Lee', teamName: 'Harbor IT', plan: 'starter' };
const bob = { accountId: 'b2', email: 'bob@example.com', name: 'Bob Ray', teamName: '', plan: 'individual' };

function show(core: CoreClient, onSignedIn = vi.fn(), quiet = false) {
  render(
    <CoreProvider core={core} version="0.1.0">
      <ToastProvider>
        <AuthScreen core={core} onSignedIn={onSignedIn} ready quiet={quiet} />
      </ToastProvider>
    </CoreProvider>,
  );
  return onSignedIn;
}

const type = (label: string | RegExp, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

describe('AuthScreen', () => {
  it('with nothing remembered signs in, then asks for the e-mailed code and finishes with it', async () => {
    const { core, calls } = scriptedCore({
      accounts: () => [],
      signIn: () => {
        throw new CoreError({ name: 'NeedsDeviceCode', message: 'Enter the code we emailed you.', pendingId: 'p1', maskedEmail: 'a•••@example.com', email: 'ann@example.com' });
      },
      finish: ({ code }) => {
        if (code !== '123456') throw new CoreError({ name: 'ApiError', message: 'That code isn’t right.', code: 'bad_code', status: 400 });
        return null;
      },
    });
    const onSignedIn = show(core);
    await screen.findByRole('heading', { name: 'Sign in' });
    expect(screen.getByText('Create account')).toBeTruthy();
    expect(screen.getByText('Recover account')).toBeTruthy();
    type('Email', 'ann@example.com');
    type('Account key', 'ZQ1-AAAAAAA-BBBBBBB-CCCCCCC-DDDDDDD');
    type('Master password', 'correct horse battery');
    fireEvent.submit(screen.getByRole('button', { name: 'Sign in' }));
    await screen.findByRole('heading', { name: 'Check your email' });
    expect(screen.getByText(/We sent a 6-digit code to a•••@example.com\./)).toBeTruthy();
    expect(calls.find(([c]) => c === 'signIn')?.[1]).toEqual({
      email: 'ann@example.com',
      accountKey: 'ZQ1-AAAAAAA-BBBBBBB-CCCCCCC-DDDDDDD',
      password: 'correct horse battery',
    });

    type('Code', '654 321');
    fireEvent.submit(screen.getByRole('button', { name: 'Continue' }));
    expect(await screen.findByText('That code isn’t right.')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Check your email' })).toBeTruthy();
    expect(onSignedIn).not.toHaveBeenCalled();

    type('Code', '123456');
    fireEvent.submit(screen.getByRole('button', { name: 'Continue' }));
    await waitFor(() => expect(onSignedIn).toHaveBeenCalledWith(undefined));
    expect(calls.filter(([c]) => c === 'finish').map(([, a]) => a)).toEqual([
      { pendingId: 'p1', code: '654321' },
      { pendingId: 'p1', code: '123456' },
    ]);
  });

  it('unlocks the selected remembered account and keeps the form after a wrong password', async () => {
    let wrong = true;
    const { core, calls } = scriptedCore({
      accounts: () => [ann, bob],
      bioEnabled: () => false,
      unlock: () => {
        if (wrong) throw new CoreError({ name: 'ApiError', message: 'That email, account key or master password isn’t right.', code: 'bad_credentials', status: 401 });
        return null;
      },
    });
    const onSignedIn = show(core);
    await screen.findByRole('heading', { name: 'Unlock your vault' });
    const radios = screen.getAllByRole('radio');
    expect(radios.map((r) => r.getAttribute('aria-checked'))).toEqual(['true', 'false']);
    expect(screen.getByText('ann@example.com · Harbor IT')).toBeTruthy();
    fireEvent.click(radios[1]);
    type('Master password', 'not it at all');
    fireEvent.submit(screen.getByRole('button', { name: 'Unlock' }));
    expect(await screen.findByText('That email, account key or master password isn’t right.')).toBeTruthy();
    expect((screen.getByLabelText('Master password') as HTMLInputElement).value).toBe('not it at all');
    wrong = false;
    fireEvent.submit(screen.getByRole('button', { name: 'Unlock' }));
    await waitFor(() => expect(onSignedIn).toHaveBeenCalled());
    expect(calls.filter(([c]) => c === 'unlock').map(([, a]) => a.accountId)).toEqual(['b2', 'b2']);
  });

  it('removing the only remembered account turns quick unlock off, forgets it and shows the sign-in form', async () => {
    let remembered = [ann];
    const { core, calls } = scriptedCore({
      accounts: () => remembered,
      bioEnabled: () => false,
      disableBioUnlock: () => null,
      forgetAccount: ({ accountId }) => {
        remembered = remembered.filter((a) => a.accountId !== accountId);
        return null;
      },
    });
    show(core);
    fireEvent.click(await screen.findByTestId('acct-more'));
    expect(screen.queryByText('Use this account')).toBeNull(); // already selected
    fireEvent.click(screen.getByTestId('acct-remove'));
    await screen.findByRole('heading', { name: 'Sign in' });
    const order = calls.map(([c]) => c).filter((c) => c === 'disableBioUnlock' || c === 'forgetAccount');
    expect(order).toEqual(['disableBioUnlock', 'forgetAccount']);
  });

  it('the account menu closes on Escape and on a press elsewhere', async () => {
    const { core } = scriptedCore({ accounts: () => [ann, bob], bioEnabled: () => false });
    show(core);
    const [, bobMore] = await screen.findAllByTestId('acct-more');
    fireEvent.click(bobMore);
    expect(screen.getByText('Use this account')).toBeTruthy();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.click(bobMore);
    fireEvent.pointerDown(screen.getByRole('heading', { name: 'Unlock your vault' }));
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('sign-up reports a mismatch before a short password in its error line, and sends the chosen plan', async () => {
    const { core, calls } = scriptedCore({
      accounts: () => [],
      estimateStrength: () => ({ bits: 60, lvl: 3, label: 'Strong', pct: 75, color: '#0f766e' }),
      signUp: () => ({ accountKey: 'ZQ1-AAAAAAA-BBBBBBB-CCCCCCC-DDDDDDD' }),
    });
    const onSignedIn = show(core);
    fireEvent.click(await screen.findByText('Create account'));
    await screen.findByRole('heading', { name: 'Create your account' });
    type('Your name', 'Ann Lee');
    type('Email', 'ann@example.com');
    type('Master password', 'short');
    type('Confirm master password', 'shorter');
    fireEvent.submit(screen.getByRole('button', { name: 'Create account' }));
    // In the form's own error line, not a toast, and gone as soon as the person types.
    expect((await screen.findByRole('alert')).textContent).toBe('The master passwords don’t match.');
    expect(document.querySelector('#toast .toast')).toBeNull();
    expect(screen.getByRole('meter', { name: 'Master password strength' })).toBeTruthy();
    type('Master password', 'four unrelated words here');
    expect(screen.queryByText('The master passwords don’t match.')).toBeNull();
    type('Confirm master password', 'four unrelated words here');
    fireEvent.click(screen.getByLabelText('Families'));
    type(/Family or team name/, 'The Lees');
    fireEvent.submit(screen.getByRole('button', { name: 'Create account' }));
    await waitFor(() => expect(onSignedIn).toHaveBeenCalledWith('ZQ1-AAAAAAA-BBBBBBB-CCCCCCC-DDDDDDD'));
    expect(calls.find(([c]) => c === 'signUp')?.[1]).toEqual({
      name: 'Ann Lee',
      email: 'ann@example.com',
      password: 'four unrelated words here',
      plan: 'families',
      teamName: 'The Lees',
    });
  });

  it('an invitation opens sign-up with the e-mail fixed, no plan choice, and waits for the lookup', async () => {
    window.history.replaceState(null, '', '/#invite=abcdefghijklmnop&email=cy%40example.com');
    let answer: ((v: unknown) => void) | null = null;
    const { core } = scriptedCore({
      accounts: () => [ann],
      invitation: () => new Promise((r) => (answer = r)),
    });
    show(core);
    await screen.findByRole('heading', { name: 'Join with your invitation' });
    expect((screen.getByLabelText('Email') as HTMLInputElement).readOnly).toBe(true);
    expect((screen.getByLabelText('Email') as HTMLInputElement).value).toBe('cy@example.com');
    expect(screen.queryByText('Plan')).toBeNull();
    const join = screen.getByRole('button', { name: 'Create account and join' }) as HTMLButtonElement;
    expect(join.disabled).toBe(true);
    expect(screen.getByText('Checking your invitation…')).toBeTruthy();
    // The lookup is asked for from an effect: answered once it has been asked.
    await waitFor(() => expect(answer).not.toBeNull());
    await act(async () => answer!({ invitedBy: 'Ann Lee', teamName: 'Harbor IT', plan: 'starter', role: 'admin' }));
    expect(screen.getByTestId('invite-banner').textContent).toBe(
      'Ann Lee invited you to join Harbor IT (Teams) as an administrator. After you create your account, they’ll confirm you.',
    );
    expect(join.disabled).toBe(false);
  });

  describe('joining with an existing account', () => {
    const invitation = { invitedBy: 'Dee Park', teamName: 'Northwind', plan: 'business', role: 'member' };
    const trust = { pinned: true, root: { accountId: 'o1', name: 'Dee Park', fingerprint: 'ABCD-EFGH-IJKL' }, warnings: [] };
    const meIn = (team: Record<string, unknown>) => ({
      unlocked: true,
      version: 1,
      accountId: 'a1',
      me: { account: { id: 'a1', email: 'ann@example.com', name: 'Ann Lee' }, team },
    });

    it('an invitation to a remembered address unlocks it, then asks to leave the team before joining', async () => {
      window.history.replaceState(null, '', '/#invite=abcdefghijklmnop&email=ann%40example.com');
      const { core, calls } = scriptedCore({
        accounts: () => [bob, ann],
        bioEnabled: () => false,
        unlock: () => null,
        invitation: () => invitation,
        state: () => meIn({ id: 't1', name: 'Harbor IT', plan: 'starter', role: 'member', status: 'active' }),
        joinOrganisation: () => null,
        trustState: () => trust,
      });
      const onSignedIn = show(core);
      await screen.findByRole('heading', { name: 'Unlock your vault' });
      expect(screen.getByRole('radio', { name: /Ann Lee/, checked: true })).toBeTruthy();
      type('Master password', 'pw for ann');
      fireEvent.submit(screen.getByRole('button', { name: 'Unlock' }));
      await screen.findByRole('heading', { name: 'Join Northwind' });
      expect(onSignedIn).not.toHaveBeenCalled();
      expect(screen.getByTestId('invite-banner').textContent).toBe(
        'Dee Park invited you to join Northwind (Business) as a member. Once you join, they’ll confirm you.',
      );
      const join = screen.getByTestId('join-org') as HTMLButtonElement;
      expect(join.disabled).toBe(true);
      fireEvent.click(screen.getByLabelText('Leave Harbor IT'));
      expect(join.disabled).toBe(false);
      fireEvent.submit(join);
      await screen.findByRole('heading', { name: 'You’ve joined Northwind' });
      expect(calls.find(([c]) => c === 'joinOrganisation')?.[1]).toEqual({ token: 'abcdefghijklmnop', leave: 't1' });
      expect(screen.getByTestId('org-fingerprint').textContent).toBe('ABCD-EFGH-IJKL');
      expect(screen.getByText(/Ask Dee Park to read the fingerprint in their admin console/)).toBeTruthy();
      fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
      await waitFor(() => expect(onSignedIn).toHaveBeenCalledWith(undefined));
      expect(window.location.hash).toBe('');
    });

    it.each([
      ['an owner whose family has others is held back', { id: 'f1', name: 'The Lees', plan: 'families', role: 'owner', status: 'active' }, 1, true],
      ['an owner alone in their family may leave it', { id: 'f1', name: 'The Lees', plan: 'families', role: 'owner', status: 'active' }, 0, false],
    ])('%s', async (_name, team, others, held) => {
      window.history.replaceState(null, '', '/#invite=abcdefghijklmnop&email=ann%40example.com');
      const { core, calls } = scriptedCore({
        accounts: () => [ann],
        bioEnabled: () => false,
        unlock: () => null,
        invitation: () => invitation,
        state: () => meIn(team),
        team: () => ({
          members: [
            { accountId: 'a1', role: 'owner' },
            { email: 'invited@example.com', role: 'member', status: 'invited' },
            ...Array.from({ length: others }, (_, i) => ({ accountId: `m${i}`, role: 'member' })),
          ],
        }),
      });
      show(core);
      await screen.findByLabelText('Master password');
      type('Master password', 'pw for ann');
      fireEvent.submit(screen.getByRole('button', { name: 'Unlock' }));
      await screen.findByRole('heading', { name: 'Join Northwind' });
      expect(!!screen.queryByTestId('join-held')).toBe(held);
      if (held) {
        expect(screen.getByTestId('join-held').textContent).toBe(
          'You own The Lees, and it still has other members. Before you can join Northwind, remove them from The Lees: it closes when you leave it.',
        );
        expect((screen.getByTestId('join-org') as HTMLButtonElement).disabled).toBe(true);
      } else {
        expect(screen.getByLabelText('Leave The Lees')).toBeTruthy();
      }
      expect(calls.some(([c]) => c === 'team')).toBe(true);
    });

    it('sign-up with an invitation offers signing in with the invited address, and a refusal shows in the join screen', async () => {
      window.history.replaceState(null, '', '/#invite=abcdefghijklmnop&email=cy%40example.com');
      const { core } = scriptedCore({
        accounts: () => [],
        invitation: () => invitation,
        signIn: () => null,
        state: () => meIn({ id: 'i1', name: 'Cy', plan: 'individual', role: 'owner', status: 'active' }),
        joinOrganisation: () => {
          throw new CoreError({ name: 'ApiError', message: 'This invitation has expired. Ask for a new one.', code: 'invite_expired', status: 410 });
        },
      });
      const onSignedIn = show(core);
      fireEvent.click(await screen.findByTestId('join-existing'));
      await screen.findByRole('heading', { name: 'Sign in' });
      expect((screen.getByLabelText('Email') as HTMLInputElement).value).toBe('cy@example.com');
      expect((screen.getByLabelText('Email') as HTMLInputElement).readOnly).toBe(true);
      type('Account key', 'ZQ1-AAAAAAA-BBBBBBB-CCCCCCC-DDDDDDD');
      type('Master password', 'pw for cy');
      fireEvent.submit(screen.getByRole('button', { name: 'Sign in' }));
      await screen.findByRole('heading', { name: 'Join Northwind' });
      expect(screen.getByText('Your own vaults stay yours and come with you.')).toBeTruthy();
      fireEvent.submit(screen.getByTestId('join-org'));
      expect((await screen.findByTestId('join-error')).textContent).toBe('This invitation has expired. Ask for a new one.');
      fireEvent.click(screen.getByRole('button', { name: 'Not now' }));
      await waitFor(() => expect(onSignedIn).toHaveBeenCalledWith(undefined));
    });
  });

  it('the code screen sends a new code on request', async () => {
    const { core, calls } = scriptedCore({
      accounts: () => [],
      signIn: () => {
        throw new CoreError({ name: 'NeedsDeviceCode', message: 'Enter the code we emailed you.', pendingId: 'p9', maskedEmail: 'a•••@example.com', email: 'ann@example.com' });
      },
      resendDeviceCode: () => null,
    });
    show(core);
    await screen.findByRole('heading', { name: 'Sign in' });
    type('Email', 'ann@example.com');
    type('Account key', 'ZQ1-AAAAAAA-BBBBBBB-CCCCCCC-DDDDDDD');
    type('Master password', 'correct horse battery');
    fireEvent.submit(screen.getByRole('button', { name: 'Sign in' }));
    await screen.findByRole('heading', { name: 'Check your email' });
    fireEvent.click(screen.getByRole('button', { name: 'Send a new code' }));
    expect(await screen.findByText('New code sent')).toBeTruthy();
    expect(calls.filter(([c]) => c === 'resendDeviceCode').map(([, a]) => a)).toEqual([{ pendingId: 'p9' }]);
  });

  it('a failed invitation lookup drops it and says so', async () => {
    window.history.replaceState(null, '', '/#invite=abcdefghijklmnop');
    const { core } = scriptedCore({
      accounts: () => [],
      invitation: () => {
        throw new CoreError({ name: 'ApiError', message: 'This invitation has expired.', code: 'not_found', status: 404 });
      },
    });
    show(core);
    expect(await screen.findByText('This invitation has expired. You can still create an account of your own.')).toBeTruthy();
    expect(window.location.hash).toBe('');
    expect(screen.getByRole('button', { name: 'Create account' })).toBeTruthy();
    expect(screen.getByText('Plan')).toBeTruthy();
  });

  it('a ticket error shows its message, drops the hash and starts as without a ticket', async () => {
    window.history.replaceState(null, '', '/?x=1#idp_error=unverified');
    const { core } = scriptedCore({ accounts: () => [] });
    show(core);
    expect(await screen.findByText('Verify your email with your Zentrovale account first, then try again.')).toBeTruthy();
    expect(window.location.hash).toBe('');
    expect(window.location.search).toBe('?x=1');
    expect(await screen.findByRole('heading', { name: 'Sign in' })).toBeTruthy();
  });

  describe('sign-in through the identity provider', () => {
    const ticket = 'T'.repeat(43);
    it('unlocks the account the ticket is for with the ticket, and another account without it', async () => {
      window.history.replaceState(null, '', `/#idp=${ticket}&email=bob%40example.com&name=Bob&account=1`);
      const { core, calls } = scriptedCore({ accounts: () => [ann, bob], bioEnabled: () => false, unlock: () => null });
      const onSignedIn = show(core);
      expect((await screen.findByTestId('idp-banner')).textContent).toBe('Signed in to your Zentrovale account as bob@example.com.');
      expect(window.location.hash).toBe('');
      expect(screen.queryByTestId('idp-start')).toBeNull();
      await screen.findByLabelText('Master password');
      type('Master password', 'pw for bob');
      fireEvent.click(screen.getByRole('button', { name: 'Unlock' }));
      await waitFor(() => expect(onSignedIn).toHaveBeenCalled());
      fireEvent.click(await screen.findByRole('radio', { name: /Ann Lee/ }));
      await waitFor(() => expect(screen.getByRole('radio', { name: /Ann Lee/, checked: true })).toBeTruthy());
      type('Master password', 'pw for ann');
      fireEvent.click(screen.getByRole('button', { name: 'Unlock' }));
      await waitFor(() => expect(onSignedIn).toHaveBeenCalledTimes(2));
      const unlocks = calls.filter(([c]) => c === 'unlock').map(([, a]) => a);
      expect(unlocks).toEqual([
        { accountId: 'b2', password: 'pw for bob', idpTicket: ticket },
        { accountId: 'a1', password: 'pw for ann' },
      ]);
    });

    it('offers the provider only when the service has one, returning to this page', async () => {
      const configured = scriptedCore({
        accounts: () => [],
        identityProvider: () => ({ configured: true, startUrl: 'http://svc.test/api/v1/idp/start' }),
      });
      show(configured.core);
      expect((await screen.findByTestId('idp-start')).textContent).toBe('Sign in with your Zentrovale account');
      expect(providerStartAddress('http://svc.test/api/v1/idp/start', { origin: 'http://127.0.0.1:5', pathname: '/app/' } as Location)).toBe(
        'http://svc.test/api/v1/idp/start?return=http%3A%2F%2F127.0.0.1%3A5%2Fapp%2F',
      );
      cleanup();
      const none = scriptedCore({ accounts: () => [], identityProvider: () => ({ configured: false, startUrl: '' }) });
      show(none.core);
      await screen.findByRole('heading', { name: 'Sign in' });
      await waitFor(() => expect(none.calls.some(([c]) => c === 'identityProvider')).toBe(true));
      expect(screen.queryByTestId('idp-start')).toBeNull();
    });
  });

  describe('quick unlock', () => {
    const bioCore = (unlockWithBio: () => unknown, enabled: () => boolean = () => true) =>
      scriptedCore({
        accounts: () => [ann],
        bioEnabled: enabled,
        bioStatus: () => ({ available: true, kind: 'faceID' }),
        unlockWithBio,
        disableBioUnlock: () => null,
      });
    const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

    it('starts on its own shortly after a manual lock, once', async () => {
      const { core, calls } = bioCore(() => true);
      const onSignedIn = show(core);
      expect((await screen.findByTestId('biometric-unlock')).textContent).toContain('Unlock with Face ID');
      expect(screen.getByText('or use your master password')).toBeTruthy();
      await waitFor(() => expect(onSignedIn).toHaveBeenCalled(), { timeout: 10000 });
      expect(calls.filter(([c]) => c === 'unlockWithBio')).toEqual([['unlockWithBio', { accountId: 'a1', kind: 'faceID' }]]);
      // The stored password never comes to the page.
      expect(calls.some(([c]) => c === 'loadBioSecret' || c === 'unlock')).toBe(false);
    });

    it('after a quiet lock waits for the window to come back, and never starts twice', async () => {
      const { core, calls } = bioCore(() => false);
      show(core, vi.fn(), true);
      await screen.findByTestId('biometric-unlock');
      await sleep(700);
      expect(calls.filter(([c]) => c === 'unlockWithBio')).toHaveLength(0);
      fireEvent.focus(window);
      await waitFor(() => expect(calls.filter(([c]) => c === 'unlockWithBio')).toHaveLength(1));
      fireEvent.focus(window);
      await sleep(100);
      // A dismissed prompt is silent and is not retried on its own.
      expect(calls.filter(([c]) => c === 'unlockWithBio')).toHaveLength(1);
      expect(document.querySelector('.toast')).toBeNull();
      expect(screen.getByTestId('biometric-unlock')).toBeTruthy();
    });

    it('a master password changed elsewhere shows the core’s message and the button goes', async () => {
      const message =
        'Your master password changed on another device, so Face ID unlock was turned off. Unlock with your master password, then turn it on again in Settings.';
      let on = true;
      const { core } = bioCore(
        () => {
          on = false; // the core turned it off
          throw new CoreError({ name: 'Error', message });
        },
        () => on,
      );
      show(core);
      expect(await screen.findByText(message, {}, { timeout: 10000 })).toBeTruthy();
      await waitFor(() => expect(screen.queryByTestId('biometric-unlock')).toBeNull());
    });
  });
});
