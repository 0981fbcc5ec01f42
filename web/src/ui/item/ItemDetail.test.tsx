// The item view's controls follow the vault's rights: a view-only member sees masked values with
// "View only", no code and no password history; a manager gets Reveal, Large, Copy, Edit and the
// menu; Duplicate needs `create`, Edit and "Change it" need `edit`.
// The core is a scripted transport answering the reads this view makes.
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { ItemEntry } from '../../core/commands.gen';
import { afterEach, describe, expect, it } from 'vitest';
import { CoreClient } from '../../core/client';
import { CoreError } from '../../core/errors';
import type { CoreTransport } from '../../core/transports';
import { AppProvider } from '../AppContext';
import { VaultsProvider } from '../data/vaults';
import type { ViewApi } from '../state/viewState';
import { ToastProvider } from '../toast';
import { ItemDetail } from './ItemDetail';
import { testCatalogue } from './testCatalogue';

const catalogue = testCatalogue;
const item = {
  id: 'i1',
  type: 'login',
  title: 'GitHub',
  fields: { username: 'ann', password: 'hunter2', url: 'http://github.example', otp: 'JBSWY3DPEHPK3PXP' },
  urls: [],
  custom: [],
  tags: ['dev'],
  notes: '',
  fav: false,
  archived: false,
  trashed: null,
  pwHistory: [{ v: 'older', t: 1 }],
  created: 1,
  updated: 2,
  files: [],
};
const entry = { id: 'i1', vaultId: 'v1', revision: 3, trashed: false, updatedAt: '', updatedBy: '', item };

const sent: [string, unknown][] = [];

function scripted(perms: number) {
  const script: Record<string, (args?: unknown) => unknown> = {
    archiveItem: (args) => ({ ...entry, revision: 4, item: { ...entry.item, archived: (args as { archived: boolean }).archived } }),
    trashItem: () => ({ ...entry, revision: 4, trashed: true }),
    restoreItem: () => ({ ...entry, revision: 5 }),
    vaults: () => ({
      version: 1,
      full: true,
      removed: [],
      upserts: [
        { id: 'v1', value: { id: 'v1', name: 'Private', kind: 'private', isPrimary: true, perms } },
        { id: 'v2', value: { id: 'v2', name: 'Work', kind: 'private', isPrimary: false, perms: 255 } },
      ],
    }),
    itemsCatalogue: () => catalogue,
    itemFacts: () => ({ typeLabel: 'Login', links: { url: 'http://github.example/' }, urls: [], expiry: {}, strength: { bits: 20, lvl: 1, label: 'Weak', pct: 18, color: '#DC2626' }, row: null }),
    itemCode: () => ({ code: '123456', formatted: '123 456', remain: 12, period: 30 }),
    itemVersions: () => [],
  };
  const transport: CoreTransport = {
    kind: 'http',
    invoke: async (command, args) => {
      sent.push([command, args]);
      const f = script[command];
      if (!f) throw new CoreError({ message: `Unknown command: ${command}`, code: 'unknown_command' });
      return f(args);
    },
    listen: () => () => {},
  };
  return new CoreClient(transport);
}

function show(perms: number, shown: ItemEntry = entry) {
  const core = scripted(perms);
  const state = { unlocked: true, version: 1, accountId: 'a1', me: { account: { id: 'a1', email: 'a@example.com', name: 'Ann' } }, prefs: {}, offline: false, lastSync: 0, pendingChanges: 0 };
  const api: ViewApi = { view: { page: 'items', filter: { k: 'all' }, q: '', sel: 'i1', sort: 'name' }, set: () => {}, open: () => {}, newItem: () => {} };
  render(
    <ToastProvider>
      <AppProvider value={{ core, lock: () => {}, state }}>
        <VaultsProvider>
          <ItemDetail entry={shown} api={api} />
        </VaultsProvider>
      </AppProvider>
    </ToastProvider>,
  );
}

afterEach(cleanup);

describe('ItemDetail rights', () => {
  it('view only: secrets masked with "View only", code hidden, no history, no weak bar, no actions', async () => {
    show(1);
    await screen.findByText('Login · in Private · your access: View only');
    const pw = document.querySelector('[data-field="password"]')!;
    expect(pw.querySelector('[data-testid="field-value"]')!.textContent).toBe('••••••••••••');
    expect(pw.textContent).toContain('View only');
    expect(screen.queryByRole('button', { name: 'Reveal' })).toBeNull();
    expect(screen.getByText('Hidden. You can view this item but not copy its codes.')).toBeTruthy();
    expect(screen.queryByTestId('password-history')).toBeNull();
    expect(screen.queryByTestId('weak-bar')).toBeNull();
    expect(screen.queryByRole('button', { name: 'More actions' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Add to favorites' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Edit' })).toBeNull();
    // the website keeps only its own remark
    expect(screen.getByText('Not secure (http)')).toBeTruthy();
  });

  it('manage: reveal, large type, live code, history, weak bar and the More menu', async () => {
    show(255);
    await screen.findByText('Login · in Private · your access: Manage');
    const bar = await screen.findByTestId('weak-bar');
    expect(bar.querySelector('button')!.textContent).toBe('Change it');
    expect(screen.getByRole('button', { name: 'Edit' })).toBeTruthy();
    const pw = document.querySelector('[data-field="password"]') as HTMLElement;
    fireEvent.click(pw.querySelector('button[aria-pressed]')!);
    expect(pw.querySelector('[data-testid="field-value"]')!.textContent).toBe('hunter2');
    await waitFor(() => expect(screen.getByTestId('otp-code').textContent).toContain('123 456'));
    // A former password is copied from its history row without revealing it.
    const board = { text: '', writeText: async (t: string) => void (board.text = t), readText: async () => board.text };
    Object.defineProperty(navigator, 'clipboard', { value: board, configurable: true });
    const history = screen.getByTestId('password-history');
    fireEvent.click(within(history).getAllByRole('button', { name: 'Copy' })[0]);
    await waitFor(() => expect(board.text).toBe('older'));
    expect(history.textContent).not.toContain('older');
    fireEvent.click(screen.getByRole('button', { name: 'More actions' }));
    expect(screen.getByRole('menuitem', { name: 'Duplicate' })).toBeTruthy();
    expect(screen.getByRole('menuitem', { name: 'Move or copy…' })).toBeTruthy();
    expect(screen.getByRole('menuitem', { name: 'Archive' })).toBeTruthy();
    expect(screen.getByRole('menuitem', { name: 'Delete' })).toBeTruthy();
    fireEvent.click(screen.getByTitle('Show in large type'));
    expect(screen.getByRole('dialog', { name: 'Large type: GitHub' })).toBeTruthy();
  });

  it('view, copy and create: Duplicate in the menu, no Edit, no weak bar, no Archive', async () => {
    show(1 | 2 | 4);
    await screen.findByText('Login · in Private · your access: View & copy');
    expect(screen.queryByRole('button', { name: 'Edit' })).toBeNull();
    expect(screen.queryByTestId('weak-bar')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'More actions' }));
    expect(screen.getByRole('menuitem', { name: 'Duplicate' })).toBeTruthy();
    expect(screen.queryByRole('menuitem', { name: 'Archive' })).toBeNull();
  });

  it('an archived item says so and offers Unarchive beside Edit', async () => {
    show(255, { ...entry, item: { ...entry.item, archived: true } } as ItemEntry);
    await screen.findByTestId('archived-state');
    expect(screen.getByTestId('archived-state').textContent).toContain('Archived');
    // The actions beside Edit follow the rights, which arrive after the first render.
    expect(await screen.findByRole('button', { name: 'Unarchive' })).toBeTruthy();
  });

  it.each([
    ['Archive', 'Archived', ['archiveItem', { itemId: 'i1', baseRevision: 4, archived: false }]],
    ['Delete', 'Moved to Recently deleted', ['restoreItem', { itemId: 'i1', baseRevision: 4 }]],
  ])('%s says so with an Undo that puts the item back', async (action, text, undo) => {
    sent.length = 0;
    show(255);
    await screen.findByText('Login · in Private · your access: Manage');
    fireEvent.click(screen.getByRole('button', { name: 'More actions' }));
    fireEvent.click(screen.getByRole('menuitem', { name: action }));
    const message = await waitFor(() => {
      const t = Array.from(document.querySelectorAll('#toast .toast')).find((el) => el.textContent?.startsWith(text));
      if (!t) throw new Error('no toast yet');
      return t as HTMLElement;
    });
    fireEvent.click(within(message).getByRole('button', { name: 'Undo' }));
    await waitFor(() => expect(sent.at(-1)).toEqual(undo));
  });
});
