// The administration page against a scripted core: which tabs and actions each viewer gets, the
// invite, confirm (and confirm again) and ask dialogs, the checklist, the orphan vault dialog and
// the policies form.
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { AccountRecord } from '../state/account';
import type { ViewApi } from '../state/viewState';
import { renderInApp, scriptedCore, vaultsDelta, type Script } from '../testApp';
import { AdminPage } from './AdminPage';
import { policyDefaults } from './policies';

afterEach(cleanup);

const api: ViewApi = { view: { page: 'admin', filter: { k: 'all' }, q: '', sel: null, sort: 'name' }, set: () => {}, open: () => {}, newItem: () => {} };
const me: AccountRecord = { account: { id: 'a1', email: 'ann@example.com', name: 'Ann' }, team: { name: 'Harbor IT', plan: 'starter', role: 'owner', status: 'active' } };

function orgRecord(admin: boolean, extra: Record<string, unknown> = {}) {
  return {
    team: { name: 'Harbor IT', plan: 'starter', policies: {} },
    me: { accountId: admin ? 'a1' : 'a2', role: admin ? 'owner' : 'member', admin },
    members: [
      { accountId: 'a1', email: 'ann@example.com', name: 'Ann', role: 'owner', status: 'active', vaultCount: 2 },
      { accountId: 'a2', email: 'bo@example.com', name: 'Bo', role: 'member', status: 'active', recoveryReady: true, vaultCount: 1 },
      { accountId: 'a3', email: 'cy@example.com', name: 'Cy', role: 'member', status: 'pending', publicKeys: { box: 'b', sign: 's' }, fingerprint: 'ABCD EF01 2345 6789 ABCD' },
      { email: 'dee@example.com', role: 'guest', status: 'invited' },
    ],
    groups: [],
    vaults: [{ id: 'v9', items: 4, people: 0, everyone: false, waiting: 0, keyHolders: 0, travelSafe: false, parentId: null }],
    ...extra,
  };
}

function show(admin: boolean, script: Script = {}, extra: Record<string, unknown> = {}) {
  const s = scriptedCore({
    team: () => orgRecord(admin, extra),
    teamActivity: () => [],
    vaults: vaultsDelta([{ id: 'v1', name: 'Private', isPrimary: true }]),
    ...script,
  });
  renderInApp(s.core, <AdminPage api={api} />, admin ? me : { ...me, account: { ...me.account, id: 'a2' }, team: { ...me.team, role: 'member' } });
  return s;
}

const tabNames = () => screen.getAllByRole('tab').map((t) => t.textContent);

describe('administration page', () => {
  it('a member sees four tabs, no actions and no checklist', async () => {
    show(false);
    await screen.findByRole('heading', { name: 'Harbor IT' });
    expect(tabNames()).toEqual(['Overview', 'People', 'Groups', 'Shared vaults']);
    expect(screen.queryByTestId('setup-checklist')).toBeNull();
    fireEvent.click(screen.getByRole('tab', { name: 'People' }));
    expect(screen.queryByRole('combobox')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Remove' })).toBeNull();
  });

  it('a guest’s smaller record shows their own row and the names of those who run the team, without empty badges', async () => {
    const guestRecord = {
      team: { id: 't1', name: 'Harbor IT', plan: 'starter', policies: {} },
      me: { accountId: 'a4', role: 'guest', admin: false },
      members: [
        { accountId: 'a1', name: 'Ann', role: 'owner', publicKeys: { box: 'b', sign: 's' } },
        { accountId: 'a4', email: 'gus@example.com', name: 'Gus', role: 'guest', status: 'active', vaultCount: 1 },
      ],
      groups: [],
      vaults: [],
    };
    const s = scriptedCore({ team: () => guestRecord, teamActivity: () => [], vaults: vaultsDelta([{ id: 'v1', name: 'Private', isPrimary: true }]) });
    renderInApp(s.core, <AdminPage api={api} />, { ...me, account: { id: 'a4', email: 'gus@example.com', name: 'Gus' }, team: { ...me.team, role: 'guest' } });
    await screen.findByRole('heading', { name: 'Harbor IT' });
    fireEvent.click(screen.getByRole('tab', { name: 'People' }));
    const rows = screen.getAllByTestId('member-row');
    expect(rows.map((r) => r.querySelector('strong')?.textContent)).toEqual(['Ann', 'Gus']);
    expect(within(rows[0]).getByText('Owner')).toBeTruthy();
    expect(within(rows[0]).queryByText('Active')).toBeNull();
    expect(rows[0].querySelectorAll('.badge').length).toBe(0);
    expect(within(rows[1]).getByText('gus@example.com')).toBeTruthy();
    expect(within(rows[1]).getByText('Active')).toBeTruthy();
  });

  it('an administrator gets every tab; the owner’s and their own row offer nothing, others what their status allows', async () => {
    show(true);
    await screen.findByRole('heading', { name: 'Harbor IT' });
    expect(tabNames()).toEqual(['Overview', 'People', 'Groups', 'Shared vaults', 'Reports', 'Activity', 'Policies', 'Team settings']);
    fireEvent.click(screen.getByRole('tab', { name: 'People' }));
    const rows = screen.getAllByTestId('member-row');
    expect(within(rows[0]).queryAllByRole('button')).toEqual([]);
    expect(within(rows[0]).getByText(/\(you\)/)).toBeTruthy();
    expect(within(rows[1]).getAllByRole('button').map((b) => b.textContent)).toEqual(['Suspend', 'Recover', 'Travel Mode', 'Remove']);
    expect(within(rows[2]).getAllByRole('button').map((b) => b.textContent)).toEqual(['Confirm', 'Travel Mode', 'Remove']);
    expect(within(rows[3]).getAllByRole('button').map((b) => b.textContent)).toEqual(['Invite link', 'Remove']);
    expect(within(rows[3]).getByLabelText('Role for dee@example.com')).toBeTruthy();
  });

  it('an administrator is offered no recovery of the owner or another administrator, and no action on the owner’s row; the owner is', async () => {
    const members = [
      { accountId: 'a1', email: 'ann@example.com', name: 'Ann', role: 'owner', status: 'active', recoveryReady: true },
      { accountId: 'a2', email: 'bo@example.com', name: 'Bo', role: 'admin', status: 'active', recoveryReady: true },
      { accountId: 'a5', email: 'eve@example.com', name: 'Eve', role: 'admin', status: 'active', recoveryReady: true },
      { accountId: 'a6', email: 'fay@example.com', name: 'Fay', role: 'member', status: 'active', recoveryReady: true },
    ];
    const recoverable = async (viewer: string, role: string) => {
      const s = scriptedCore({
        team: () => ({ ...orgRecord(true, { members }), me: { accountId: viewer, role, admin: true } }),
        teamActivity: () => [],
        vaults: vaultsDelta([{ id: 'v1', name: 'Private', isPrimary: true }]),
      });
      renderInApp(s.core, <AdminPage api={api} />, { ...me, account: { ...me.account, id: viewer }, team: { ...me.team, role } });
      await screen.findByRole('heading', { name: 'Harbor IT' });
      fireEvent.click(screen.getByRole('tab', { name: 'People' }));
      const rows = screen.getAllByTestId('member-row');
      const names = rows.filter((r) => within(r).queryByTestId('recover-member')).map((r) => r.querySelector('strong')?.textContent);
      // The owner's row offers no action to anyone, Travel Mode included.
      const ownerRow = rows.find((r) => r.querySelector('strong')?.textContent === 'Ann');
      expect(within(ownerRow!).queryAllByRole('button')).toEqual([]);
      cleanup();
      return names;
    };
    expect(await recoverable('a2', 'admin')).toEqual(['Fay']);
    expect(await recoverable('a1', 'owner')).toEqual(['Bo', 'Eve', 'Fay']);
  });

  it('withdrawing an invitation asks first and addresses it by e-mail', async () => {
    const s = show(true, { removeMember: () => null });
    await screen.findByRole('heading', { name: 'Harbor IT' });
    fireEvent.click(screen.getByRole('tab', { name: 'People' }));
    fireEvent.click(within(screen.getAllByTestId('member-row')[3]).getByRole('button', { name: 'Remove' }));
    const ask = screen.getByRole('dialog', { name: 'Withdraw the invitation for dee@example.com?' });
    fireEvent.click(within(ask).getByRole('button', { name: 'Withdraw' }));
    await waitFor(() => expect(s.named('removeMember')).toEqual([{ memberId: 'dee@example.com' }]));
  });

  it('a removal the service refuses is a red toast and the member stays', async () => {
    show(true, {
      removeMember: () => {
        throw new Error('You can’t remove the last administrator.');
      },
    });
    await screen.findByRole('heading', { name: 'Harbor IT' });
    fireEvent.click(screen.getByRole('tab', { name: 'People' }));
    fireEvent.click(within(screen.getAllByTestId('member-row')[1]).getByRole('button', { name: 'Remove' }));
    fireEvent.click(within(screen.getByRole('dialog', { name: 'Remove Bo?' })).getByRole('button', { name: 'Remove' }));
    await screen.findByText('You can’t remove the last administrator.');
    expect(screen.getAllByTestId('member-row')).toHaveLength(4);
  });

  it('the invite dialog shows the link when the e-mail could not be sent', async () => {
    const s = show(true, { invite: (a) => ({ emailed: false, email: a.email, link: 'https://vault.example/#invite=abcdefghijklmnop' }) });
    await screen.findByRole('heading', { name: 'Harbor IT' });
    fireEvent.click(screen.getByRole('button', { name: 'Invite people' }));
    const dialog = screen.getByRole('dialog', { name: 'Invite' });
    fireEvent.change(within(dialog).getByLabelText('Email'), { target: { value: ' eve@example.com ' } });
    fireEvent.change(within(dialog).getByLabelText('Role'), { target: { value: 'admin' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Send invitation' }));
    await within(dialog).findByTestId('invite-result');
    expect(s.named('invite')).toEqual([{ email: 'eve@example.com', role: 'admin' }]);
    expect(within(dialog).getByText('We couldn’t send the email. Send eve@example.com this link yourself:')).toBeTruthy();
    expect((within(dialog).getByLabelText('Invitation link') as HTMLInputElement).value).toContain('#invite=');
    expect(within(dialog).getByRole('button', { name: 'Done' })).toBeTruthy();
  });

  it('confirming shows the member’s fingerprint and confirms by account', async () => {
    const s = show(true, { confirmMember: () => null });
    await screen.findByRole('heading', { name: 'Harbor IT' });
    fireEvent.click(screen.getAllByTestId('confirm-member')[0]);
    const dialog = screen.getByRole('dialog', { name: 'Confirm Cy?' });
    expect(within(dialog).getByTestId('fingerprint').textContent).toBe('ABCD EF01 2345 6789 ABCD');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Confirm' }));
    await screen.findByText('Confirmed Cy');
    expect((s.named('confirmMember')[0].member as { accountId: string }).accountId).toBe('a3');
  });

  it('an active member whose keys this device no longer trusts is confirmed again with the fingerprint', async () => {
    const members = orgRecord(true).members.map((m) => (m.accountId === 'a2' ? { ...m, publicKeys: { box: 'b2', sign: 's2' }, fingerprint: '0123 4567 89AB CDEF 0123' } : m));
    const warning = { kind: 'member', accountId: 'a2', name: 'Bo', message: 'Public keys failed verification for Bo.' };
    const s = show(true, { confirmMember: () => null, trustState: () => ({ pinned: true, warnings: [warning] }) }, { members });
    await screen.findByRole('heading', { name: 'Harbor IT' });
    fireEvent.click(screen.getByRole('tab', { name: 'People' }));
    const row = () => screen.getAllByTestId('member-row')[1];
    await waitFor(() => expect(within(row()).getAllByRole('button').map((b) => b.textContent)).toEqual(['Confirm', 'Suspend', 'Recover', 'Travel Mode', 'Remove']));
    fireEvent.click(within(row()).getByTestId('confirm-member'));
    const dialog = screen.getByRole('dialog', { name: 'Confirm Bo?' });
    expect(within(dialog).getByText(/changed since they were confirmed/)).toBeTruthy();
    expect(within(dialog).getByTestId('fingerprint').textContent).toBe('0123 4567 89AB CDEF 0123');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Confirm' }));
    await screen.findByText('Confirmed Bo');
    expect((s.named('confirmMember')[0].member as { accountId: string }).accountId).toBe('a2');
  });

  it('an administrator whose keys changed is confirmed again by the owner only', async () => {
    const members = [
      { accountId: 'a1', email: 'ann@example.com', name: 'Ann', role: 'owner', status: 'active' },
      { accountId: 'a2', email: 'bo@example.com', name: 'Bo', role: 'admin', status: 'active' },
      { accountId: 'a5', email: 'eve@example.com', name: 'Eve', role: 'admin', status: 'active' },
      { accountId: 'a6', email: 'fay@example.com', name: 'Fay', role: 'member', status: 'active' },
    ];
    const cases = [
      { viewer: 'a1', role: 'owner', kind: 'admin', about: 'a5', confirmable: ['Eve'] },
      { viewer: 'a2', role: 'admin', kind: 'admin', about: 'a5', confirmable: [] },
      { viewer: 'a2', role: 'admin', kind: 'member', about: 'a6', confirmable: ['Fay'] },
    ];
    for (const c of cases) {
      const s = scriptedCore({
        team: () => ({ ...orgRecord(true, { members }), me: { accountId: c.viewer, role: c.role, admin: true } }),
        teamActivity: () => [],
        trustState: () => ({ pinned: true, warnings: [{ kind: c.kind, accountId: c.about, name: '', message: 'Keys changed.' }] }),
        vaults: vaultsDelta([{ id: 'v1', name: 'Private', isPrimary: true }]),
      });
      renderInApp(s.core, <AdminPage api={api} />, { ...me, account: { ...me.account, id: c.viewer }, team: { ...me.team, role: c.role } });
      await screen.findByRole('heading', { name: 'Harbor IT' });
      fireEvent.click(screen.getByRole('tab', { name: 'People' }));
      await waitFor(() => expect(s.named('trustState').length).toBeGreaterThan(0));
      const confirmable = () =>
        screen
          .getAllByTestId('member-row')
          .filter((r) => within(r).queryByTestId('confirm-member'))
          .map((r) => r.querySelector('strong')?.textContent);
      await waitFor(() => expect(confirmable()).toEqual(c.confirmable));
      cleanup();
    }
  });

  it('the checklist counts what is done and disappears when all four are', async () => {
    show(true);
    const list = await screen.findByTestId('setup-checklist');
    expect(within(list).getByText('2 of 4 done')).toBeTruthy();
    cleanup();
    const done = { team: { name: 'Harbor IT', plan: 'starter', policies: { autoLockMin: 5 } } };
    const s = scriptedCore({ team: () => orgRecord(true, done), teamActivity: () => [], vaults: vaultsDelta([{ id: 'v1', name: 'Private' }]) });
    renderInApp(s.core, <AdminPage api={api} />, { ...me, team: { ...me.team, recovery: { enabled: true } } });
    await screen.findByRole('heading', { name: 'Harbor IT' });
    expect(screen.queryByTestId('setup-checklist')).toBeNull();
  });

  it('a vault nobody can open is deleted after typing delete, in any case, with spaces', async () => {
    const s = show(true, { deleteOrphanVault: () => null });
    await screen.findByRole('heading', { name: 'Harbor IT' });
    fireEvent.click(screen.getByRole('tab', { name: 'Shared vaults' }));
    expect(screen.getByText('Vault you can’t open')).toBeTruthy();
    fireEvent.click(screen.getByTestId('delete-orphan'));
    const dialog = screen.getByRole('dialog', { name: 'Delete a vault nobody can open' });
    const field = within(dialog).getByLabelText('Type delete to confirm');
    const button = within(dialog).getByRole('button', { name: 'Delete vault' }) as HTMLButtonElement;
    fireEvent.change(field, { target: { value: 'remove' } });
    expect(button.disabled).toBe(true);
    fireEvent.change(field, { target: { value: '  DELETE ' } });
    fireEvent.click(button);
    await screen.findByText('Vault deleted');
    expect(s.named('deleteOrphanVault')).toEqual([{ vaultId: 'v9' }]);
  });

  it('policies are saved as numbers with the defaults for keys never saved', async () => {
    const s = show(true, { savePolicies: () => null });
    await screen.findByRole('heading', { name: 'Harbor IT' });
    fireEvent.click(screen.getByRole('tab', { name: 'Policies' }));
    fireEvent.change(screen.getByLabelText('Auto-lock after (minutes idle)'), { target: { value: '5' } });
    fireEvent.click(screen.getByTestId('policy-passkey'));
    fireEvent.click(screen.getByRole('button', { name: 'Save policies' }));
    await screen.findByText('Policies saved');
    expect(s.named('savePolicies')[0].policies).toEqual({ ...policyDefaults, autoLockMin: 5, allowPasskeyUnlock: false });
    const field = screen.getByLabelText('Minimum master password length') as HTMLInputElement;
    fireEvent.change(field, { target: { value: '' } });
    expect(field.checkValidity()).toBe(false);
  });
});
