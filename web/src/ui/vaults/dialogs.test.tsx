// The vault dialogs against a scripted core: what they send, in which order, and what they show.
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AccountRecord } from '../coreCalls';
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
  const entry = (id: string, vaultId: string) => ({ id, vaultId, revision: 4, trashed: false, updatedAt: '', updatedBy: '', item: { id, type: 'login', title: id, tags: [] } });

  it('tags what it may, with one key per item, and words the outcome', async () => {
    const s = scriptedCore({
      vaults: vaultsDelta([
        { id: 'v1', name: 'Mine' },
        { id: 'ro', name: 'Read only', perms: 1 },
      ]),
      item: (a) => entry(a.itemId as string, a.itemId === 'b' ? 'ro' : 'v1'),
      saveItem: (a) => a,
    });
    const done = vi.fn();
    renderInApp(s.core, <BulkOperationDialog op="tag" ids={['a', 'b', 'c']} onDone={done} />, teamAdmin);
    await waitFor(() => expect(s.named('vaults').length).toBeGreaterThan(0));
    await act(async () => {});
    fireEvent.change(screen.getByLabelText('Tag'), { target: { value: ' work ' } });
    fireEvent.click(screen.getByTestId('bulk-apply'));
    await waitFor(() => expect(done).toHaveBeenCalled());
    const saves = s.named('saveItem');
    expect(saves.map((a) => (a.item as { id: string; tags: string[] }).tags)).toEqual([['work'], ['work']]);
    expect(saves.map((a) => a.baseRevision)).toEqual([4, 4]);
    expect(new Set(saves.map((a) => a.idem)).size).toBe(2);
    expect(saves.every((a) => /^[0-9a-f]{32}$/.test(a.idem as string))).toBe(true);
    expect(screen.getByText('2 items tagged · 1 skipped')).toBeTruthy();
  });

  it('shows the countdown while the service fails, and Stop ends the wait', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let attempts = 0;
    const s = scriptedCore({
      vaults: vaultsDelta([{ id: 'v1', name: 'Mine' }]),
      item: (a) => entry(a.itemId as string, 'v1'),
      saveItem: () => {
        attempts++;
        throw Object.assign(new Error('The server took too long to answer. Try again.'), { status: 0, code: 'timeout' });
      },
    });
    const done = vi.fn();
    renderInApp(s.core, <BulkOperationDialog op="archive" ids={['a', 'b']} onDone={done} />, teamAdmin);
    await screen.findByText('The server is slow to answer. Trying again in 2 seconds…');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.getByTestId('bulk-progress')).toBeTruthy();
    fireEvent.click(screen.getByTestId('bulk-stop'));
    await waitFor(() => expect(done).toHaveBeenCalled());
    expect(attempts).toBe(2);
    expect(screen.getByText('0 items archived · 1 failed (The server took too long to answer. Try again.) · stopped')).toBeTruthy();
  });
});
