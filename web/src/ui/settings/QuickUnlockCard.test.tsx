import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { CoreError } from '../../core/errors';
import type { AccountRecord } from '../state/account';
import { renderInApp, scriptedCore, vaultsDelta, type Script } from '../testApp';
import { QuickUnlockCard } from './QuickUnlockCard';

afterEach(cleanup);

const me: AccountRecord = { account: { id: 'a1', email: 'ann@example.com', name: 'Ann' }, team: null };
const inTeam = (plan: string): AccountRecord => ({ ...me, team: { plan, policies: { allowPasskeyUnlock: false } } });

function card(script: Script, who: AccountRecord = me) {
  const scripted = scriptedCore({ vaults: vaultsDelta([]), bioEnabled: () => false, ...script });
  renderInApp(scripted.core, <QuickUnlockCard />, who);
  return scripted;
}

const card$ = () => screen.getByTestId('faceid-card');

describe('the quick unlock card', () => {
  it('turns on after checking the master password, and off again', async () => {
    let on = false;
    const { named } = card({
      bioStatus: () => ({ available: true, kind: 'fingerprint' }),
      bioEnabled: () => on,
      checkMasterPassword: ({ password }) => password === 'right one',
      enableBioUnlock: () => {
        on = true;
        return null;
      },
      disableBioUnlock: () => {
        on = false;
        return null;
      },
    });
    expect(await screen.findByRole('heading', { name: 'Unlock with Fingerprint' })).toBeTruthy();
    expect(card$().textContent).toContain('asks for your fingerprint before using it');
    const field = await screen.findByLabelText('Master password');
    const button = screen.getByTestId('bio-on');
    expect((button as HTMLButtonElement).disabled).toBe(true);
    expect(button.textContent).toBe('Turn on Fingerprint');

    fireEvent.change(field, { target: { value: 'wrong one' } });
    fireEvent.click(button);
    expect(await screen.findByText('That master password isn’t right.')).toBeTruthy();
    expect(named('enableBioUnlock')).toHaveLength(0);

    fireEvent.change(field, { target: { value: 'right one' } });
    fireEvent.click(button);
    expect(await screen.findByText('Fingerprint unlock is on')).toBeTruthy();
    expect(named('enableBioUnlock')).toEqual([{ accountId: 'a1', password: 'right one' }]);

    fireEvent.click(await screen.findByTestId('bio-off'));
    expect(await screen.findByText('Fingerprint unlock is off')).toBeTruthy();
    expect(named('disableBioUnlock')).toEqual([{ accountId: 'a1' }]);
    expect(await screen.findByTestId('bio-on')).toBeTruthy();
  });

  it('a dismissed system prompt is quiet and leaves it off', async () => {
    card({
      bioStatus: () => ({ available: true, kind: 'password' }),
      checkMasterPassword: () => true,
      enableBioUnlock: () => {
        throw new CoreError({ name: 'BioError', message: 'The system prompt was dismissed.', code: 'cancelled' });
      },
    });
    fireEvent.change(await screen.findByLabelText('Master password'), { target: { value: 'pw' } });
    fireEvent.click(screen.getByTestId('bio-on'));
    await waitFor(() => expect((screen.getByTestId('bio-on') as HTMLButtonElement).disabled).toBe(false));
    expect(screen.queryByText('The system prompt was dismissed.')).toBeNull();
    expect(screen.getByText('Turn on System password')).toBeTruthy();
  });

  it('explains what is missing, in a browser, and under a forbidding organisation', async () => {
    card({ bioStatus: () => ({ available: false, kind: 'none' }) });
    expect(await screen.findByText(/Quick unlock needs a keyring/)).toBeTruthy();
    cleanup();
    card({ bioStatus: () => null });
    expect(await screen.findByText(/Quick unlock is only in the desktop app/)).toBeTruthy();
    cleanup();
    card({ bioStatus: () => ({ available: true, kind: 'password' }) }, inTeam('families'));
    expect(await screen.findByText('Your family organizer has turned off unlocking without the master password.')).toBeTruthy();
    expect(screen.queryByLabelText('Master password')).toBeNull();
    cleanup();
    card({ bioStatus: () => ({ available: true, kind: 'password' }) }, inTeam('business'));
    expect(await screen.findByText('Your administrator has turned off unlocking without the master password.')).toBeTruthy();
  });
});
