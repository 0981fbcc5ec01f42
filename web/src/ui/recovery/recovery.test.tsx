import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CoreClient } from '../../core/client';
import { CoreError } from '../../core/errors';
import type { CoreTransport } from '../../core/transports';
import { AppProvider } from '../AppContext';
import type { ClientState } from '../state/account';
import { ToastProvider } from '../toast';
import { EmailBanner } from './EmailBanner';
import { printRecoveryKit } from './PrintableKit';
import { RecoveryKitDialog } from './RecoveryKitDialog';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const kit = { name: 'Ann Lee', email: 'ann@example.com', accountKey: 'ZQ1-ABCDEFG-HJKMNPQ-RSTVWXY-Z234567' };

function scripted(script: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: [string, unknown][] = [];
  const transport: CoreTransport = {
    kind: 'http',
    invoke: async (command, args) => {
      calls.push([command, args]);
      const f = script[command];
      if (!f) throw new CoreError({ message: `Unknown command: ${command}`, code: 'unknown_command' });
      return f(args as Record<string, unknown>);
    },
    listen: () => () => {},
  };
  return { core: new CoreClient(transport), calls };
}

const state: ClientState = {
  unlocked: true,
  version: 1,
  accountId: 'a1',
  me: { account: { id: 'a1', email: kit.email, name: kit.name, emailVerified: false }, team: null },
  prefs: {},
  offline: false,
  lastSync: 0,
  pendingChanges: 0,
};

function inApp(core: CoreClient, children: React.ReactNode) {
  return render(
    <ToastProvider>
      <AppProvider value={{ core, lock: () => {}, state }}>{children}</AppProvider>
    </ToastProvider>,
  );
}

describe('printing the Recovery Kit', () => {
  it('adds a print-only copy, prints 50 ms later and removes the copy after the dialog returns', () => {
    vi.useFakeTimers();
    let seenWhilePrinting = '';
    window.print = vi.fn(() => {
      seenWhilePrinting = document.querySelector('.print-kit')?.textContent ?? '';
    });
    printRecoveryKit(kit, 'vault.example.com');
    expect(document.querySelector('.print-kit')).not.toBeNull();
    act(() => vi.advanceTimersByTime(49));
    expect(window.print).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(window.print).toHaveBeenCalledTimes(1);
    expect(seenWhilePrinting).toContain('Recovery Kit');
    expect(seenWhilePrinting).toContain('for Ann Lee.');
    expect(seenWhilePrinting).toContain(kit.accountKey);
    expect(seenWhilePrinting).toContain('Master password (write it here by hand)');
    expect(seenWhilePrinting).toContain('Sign in at vault.example.com');
    expect(document.querySelector('.print-kit')).toBeNull();
  });
});

describe('RecoveryKitDialog', () => {
  it('shows the key, focuses “I’ve saved it”, and Escape counts as done', () => {
    const { core } = scripted({});
    const done = vi.fn();
    inApp(core, <RecoveryKitDialog {...kit} done={done} />);
    expect(screen.getByRole('dialog', { name: 'Save your Recovery Kit' })).toBeTruthy();
    expect(screen.getByTestId('account-key').textContent).toBe(kit.accountKey);
    expect(document.activeElement?.textContent).toBe('I’ve saved it');
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(done).toHaveBeenCalledTimes(1);
  });
});

describe('EmailBanner', () => {
  it('confirms with the typed code and says so; a wrong code is a red toast and the banner stays', async () => {
    let right = false;
    const { core, calls } = scripted({
      verifyEmail: () => {
        if (!right) throw new CoreError({ name: 'ApiError', message: 'That code isn’t right. Check the email and try again.', code: 'bad_code', status: 400 });
        return null;
      },
      resendVerification: () => null,
    });
    inApp(core, <EmailBanner email={kit.email} />);
    const field = screen.getByLabelText('Code') as HTMLInputElement;
    expect(document.activeElement).not.toBe(field);
    fireEvent.change(field, { target: { value: '12 34 56' } });
    fireEvent.click(screen.getByRole('button', { name: 'Confirm' }));
    expect((await screen.findByText('That code isn’t right. Check the email and try again.')).className).toBe('toast bad');
    right = true;
    fireEvent.click(screen.getByRole('button', { name: 'Confirm' }));
    expect((await screen.findByText('Email confirmed')).className).toBe('toast');
    fireEvent.click(screen.getByRole('button', { name: 'Send a new code' }));
    await screen.findByText('New code sent');
    await waitFor(() => expect(calls.map(([c]) => c)).toEqual(['verifyEmail', 'verifyEmail', 'resendVerification']));
    expect(calls[0][1]).toEqual({ code: '123456' });
  });
});
