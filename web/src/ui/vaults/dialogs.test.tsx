// The vault dialogs against a scripted core: what they send, in which order, and what they show.
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AccountRecord } from '../state/account';
import { renderInApp, scriptedCore, vaultsDelta } from '../testApp';
import { BulkOperationDialog } from './BulkOperationDialog';
import { NewVaultDialog } from './NewVaultDialog';
import { VaultAccessDialog } from './VaultAccessDialog';
import { VaultSettingsDialog } from './VaultSettingsDialog';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const teamAdmin: AccountRecord = { account: { id: 'a1', email: 'ann@example.com', name: 'Ann' }, team: { name: 'Harbor IT', plan: 'starter', role: 'owner', status: 'active' } };
const teamMember: AccountRecord = { ...teamAdmin, team: { ...teamAdmin.team, role: 'member' } };
const tree = () => ({ options: [] });

const org = {
  team: { name: 'Harbor IT', plan: 'starter' },
  me: { accountId: 'a1', role: 'owner', admin: true },
  members: [
    { accountId: 'a1', email: 'ann@example.com', name: 'Ann', role: 'owner', status: 'active' },
    { accountId: 'a2', email: 'bo@example.com', name: 'Bo', role: 'member', status: 'active' },
    { accountId: 'a3', email: 'cy@example.com', role: 'guest', status: 'pending' },
    { email: 'dee@example.com', role: 'member', status: 'invited' },
  ],
  groups: [{ id: 'g1', name: 'Ops', memberIds: ['a2'] }],
  vaults: [],
};

describe('new vault dialog', () => {
  it('creates a shared vault with one grant for everyone and reports its id', async () => {
    const s = scriptedCore({ parentOptions: tree, vaults: vaultsDelta([]), createSharedVault: () => ({ id: 'v9' }) });
    const created = vi.fn();
    renderInApp(s.core, <NewVaultDialog shared onClose={() => {}} onCreated={created} />, teamAdmin);
    expect(screen.getByRole('heading', { name: 'New shared vault' })).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: '  Ops  ' } });
    fireEvent.change(screen.getByLabelText('Everyone in the team (except guests) gets'), { target: { value: '3' } });
    fireEvent.click(screen.getByRole('button', { name: 'Create vault' }));
    await waitFor(() => expect(created).toHaveBeenCalledWith('v9'));
    expect(s.named('createSharedVault')).toEqual([{ name: 'Ops', description: '', grants: [{ kind: 'everyone', id: '', perms: 3 }], parentId: null }]);
  });

  it('a member only makes private vaults and is told why', async () => {
    const s = scriptedCore({ parentOptions: tree, vaults: vaultsDelta([]), createVault: () => ({ id: 'v8' }) });
    renderInApp(s.core, <NewVaultDialog shared onClose={() => {}} onCreated={() => {}} />, teamMember);
    expect(screen.getByRole('heading', { name: 'New vault' })).toBeTruthy();
    expect(screen.getByText('This vault is only for you. Your team’s owner or an administrator can create shared vaults.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Create vault' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('vault settings', () => {
  it('sharing with “No access (choose people next)” sends no grant, then shows the access dialog', async () => {
    const s = scriptedCore({
      parentOptions: tree,
      vaults: vaultsDelta([{ id: 'v2', name: 'Home' }]),
      itemList: () => ({ version: 1, label: '', total: 0, offset: 0, rows: [], kinds: [] }),
      shareVault: () => null,
      team: () => org,
      vaultAccess: () => ({ grants: [] }),
    });
    renderInApp(s.core, <VaultSettingsDialog vaultId="v2" onClose={() => {}} onDeleted={() => {}} />, teamAdmin);
    await screen.findByTestId('share-vault-card');
    fireEvent.change(screen.getByLabelText('Everyone in the team (except guests) gets'), { target: { value: '0' } });
    fireEvent.click(screen.getByTestId('share-vault'));
    await screen.findByRole('dialog', { name: 'Manage access: Home' });
    expect(s.named('shareVault')).toEqual([{ vaultId: 'v2', grants: [] }]);
  });

  it('the delete button stays off for a name that differs only in case', async () => {
    const s = scriptedCore({
      parentOptions: tree,
      vaults: vaultsDelta([{ id: 'v2', name: 'Home' }]),
      itemList: (a) => ({ version: 1, label: '', total: (a.filter as { k: string }).k === 'vault' ? 2 : 0, offset: 0, rows: [], kinds: [] }),
    });
    renderInApp(s.core, <VaultSettingsDialog vaultId="v2" onClose={() => {}} onDeleted={() => {}} />, teamMember);
    await screen.findByText(/Deletes the vault and its 2 items for everyone/);
    const field = screen.getByLabelText('Vault name to confirm');
    const button = screen.getByRole('button', { name: 'Delete vault' }) as HTMLButtonElement;
    fireEvent.change(field, { target: { value: 'home' } });
    expect(button.disabled).toBe(true);
    fireEvent.change(field, { target: { value: 'Home' } });
    expect(button.disabled).toBe(false);
    expect(screen.getByText('Only your team’s owner or an administrator can share vaults. Ask them, or move these items to a shared vault.')).toBeTruthy();
  });
});

describe('access dialog', () => {
  it('lists everyone, groups and people, and saves the settings first, then the grants in order', async () => {
    const s = scriptedCore({
      parentOptions: tree,
      vaults: vaultsDelta([{ id: 'v3', name: 'Shared', kind: 'shared' }]),
      itemList: () => ({ version: 1, label: '', total: 0, offset: 0, rows: [], kinds: [] }),
      team: () => org,
      vaultAccess: () => ({
        grants: [
          { kind: 'member', id: 'a2', perms: 65 },
          { kind: 'everyone', id: '', perms: 1 },
        ],
      }),
      updateVault: () => null,
      setVaultAccess: () => null,
    });
    const closed = vi.fn();
    renderInApp(s.core, <VaultAccessDialog vaultId="v3" onClose={closed} onDeleted={() => {}} />, teamAdmin);
    await screen.findByTestId('access-rows');
    // The vault list arrives after the dialog opened: its fields are filled in then.
    await waitFor(() => expect((screen.getByLabelText('Name') as HTMLInputElement).value).toBe('Shared'));
    expect(screen.getByText('cy@example.com · awaiting confirmation · guest')).toBeTruthy();
    expect(screen.getByText('1 member')).toBeTruthy();
    expect((screen.getByLabelText('Access for Bo') as HTMLSelectElement).value).toBe('custom');
    expect((screen.getByRole('checkbox', { name: 'Export items' }) as HTMLInputElement).checked).toBe(true);
    fireEvent.change(screen.getByLabelText('Access for group Ops'), { target: { value: 'edit' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save access' }));
    await waitFor(() => expect(closed).toHaveBeenCalled());
    expect(s.calls.map((c) => c.command).filter((c) => c === 'updateVault' || c === 'setVaultAccess')).toEqual(['updateVault', 'setVaultAccess']);
    expect(s.named('setVaultAccess')[0].grants).toEqual([
      { kind: 'everyone', id: '', perms: 1 },
      { kind: 'group', id: 'g1', perms: 63 },
      { kind: 'member', id: 'a2', perms: 65 },
    ]);
    expect(screen.getByText('Access updated')).toBeTruthy();
  });
});

describe('bulk dialog', () => {
  const outcome = (o: Record<string, unknown>) => ({ processed: 0, done: 0, skipped: 0, failed: 0, total: 0, stopped: false, lastError: null, ...o });

  it('hands the run to the core with the trimmed tag, and words the outcome', async () => {
    const s = scriptedCore({
      vaults: vaultsDelta([{ id: 'v1', name: 'Mine' }]),
      bulkApply: () => outcome({ processed: 3, done: 2, skipped: 1, total: 3 }),
    });
    const done = vi.fn();
    renderInApp(s.core, <BulkOperationDialog op="tag" ids={['a', 'b', 'c']} onDone={done} />, teamAdmin);
    fireEvent.change(screen.getByLabelText('Tag'), { target: { value: ' work ' } });
    fireEvent.click(screen.getByTestId('bulk-apply'));
    await waitFor(() => expect(done).toHaveBeenCalled());
    expect(s.named('bulkApply')).toEqual([{ op: 'tag', ids: ['a', 'b', 'c'], tag: 'work' }]);
    expect(screen.getByText('2 items tagged · 1 skipped')).toBeTruthy();
  });

  it('shows the progress and the countdown while the service fails, and Stop asks the core to stop', async () => {
    let finish: (o: unknown) => void = () => {};
    const s = scriptedCore({
      vaults: vaultsDelta([{ id: 'v1', name: 'Mine' }]),
      bulkApply: () => new Promise((resolve) => (finish = resolve)),
      stopBulk: () => {
        s.emit('bulkRetryCountdown', { seconds: 0 });
        finish(outcome({ processed: 1, failed: 1, total: 2, stopped: true, lastError: 'The server took too long to answer. Try again.' }));
        return null;
      },
    });
    const done = vi.fn();
    renderInApp(s.core, <BulkOperationDialog op="archive" ids={['a', 'b']} onDone={done} />, teamAdmin);
    await waitFor(() => expect(s.named('bulkApply').length).toBe(1));
    act(() => {
      s.emit('bulkProgress', { processed: 1, done: 0, skipped: 0, failed: 0, total: 2 });
      s.emit('bulkRetryCountdown', { seconds: 2 });
    });
    await screen.findByText('The server is slow to answer. Trying again in 2 seconds…');
    expect(screen.getByTestId('bulk-line').textContent).toBe('Archiving 1 of 2…');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.getByTestId('bulk-progress')).toBeTruthy();
    fireEvent.click(screen.getByTestId('bulk-stop'));
    await waitFor(() => expect(done).toHaveBeenCalled());
    expect(s.named('stopBulk').length).toBe(1);
    expect(screen.getByText('0 items archived · 1 failed (The server took too long to answer. Try again.) · stopped')).toBeTruthy();
  });
});
