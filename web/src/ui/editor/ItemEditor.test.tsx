// The editor against a scripted core transport (the boundary to the native core): what it sends on
// Save, how it handles a conflict, and what Cancel does with uploads.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CoreClient } from '../../core/client';
import type { ItemEntry } from '../../core/commands.gen';
import { CoreError } from '../../core/errors';
import type { CoreTransport } from '../../core/transports';
import { AppProvider } from '../AppContext';
import { initialView, type ViewApi } from '../state/viewState';
import { ToastProvider } from '../toast';
import { ItemEditor, type EditorOpening } from './ItemEditor';

afterEach(cleanup);

type Script = Record<string, (args: Record<string, unknown>) => unknown>;

const field = (k: string, l: string, flags: Record<string, boolean> = {}) => ({
  k,
  l,
  secret: false,
  gen: false,
  otp: false,
  url: false,
  multi: false,
  expiry: false,
  mono: false,
  ...flags,
});
const catalogue = {
  types: [
    {
      key: 'login',
      label: 'Login',
      color: '#0F766E',
      glyph: 'key',
      fields: [field('username', 'Username'), field('password', 'Password', { secret: true, gen: true }), field('otp', 'One-time password', { secret: true, otp: true })],
    },
    { key: 'note', label: 'Secure note', color: '#475569', glyph: 'note', fields: [] },
  ],
  customFieldKinds: [
    { key: 'text', label: 'Text' },
    { key: 'otp', label: 'One-time password' },
  ],
  glyphs: [],
  glyphGroups: [],
};

const baseItem = { id: 'i1', type: 'login', title: 'Bank', fields: { username: 'eve', password: 'pw-1' }, urls: [], custom: [], tags: [], notes: '', files: [] };
const entry = (revision: number, item: Record<string, unknown>): ItemEntry =>
  ({ id: String(item.id), vaultId: 'v1', revision, trashed: false, updatedAt: '', updatedBy: '', item }) as ItemEntry;

function scripted(overrides: Script) {
  const calls: [string, Record<string, unknown>][] = [];
  const script: Script = {
    itemsCatalogue: () => catalogue,
    creatableVaults: () => ({ vaults: [{ id: 'v1', name: 'Private', isPrimary: true }], primaryId: 'v1' }),
    estimateStrength: () => ({ bits: 10, lvl: 1, label: 'Weak', pct: 9, color: '#DC2626' }),
    isValidOtp: ({ stored }) => stored === 'JBSWY3DPEHPK3PXP',
    blankItem: ({ type }) => ({ ...baseItem, id: 'new1', type, title: '', fields: {} }),
    deleteAttachment: () => null,
    ...overrides,
  };
  const transport: CoreTransport = {
    kind: 'http',
    invoke: async (command, args) => {
      calls.push([command, args as Record<string, unknown>]);
      const answer = script[command];
      if (!answer) throw new CoreError({ message: `Unknown command: ${command}` });
      return answer(args as Record<string, unknown>);
    },
    listen: () => () => {},
  };
  return { core: new CoreClient(transport), calls };
}

function show(core: CoreClient, opening: EditorOpening) {
  const api: ViewApi = { view: initialView, set: vi.fn(), open: vi.fn(), newItem: vi.fn() };
  const onClose = vi.fn();
  render(
    <ToastProvider>
      <AppProvider value={{ core, lock: vi.fn(), state: { unlocked: true, version: 1, accountId: 'a1', me: null, prefs: {}, offline: false, lastSync: 0, pendingChanges: 0 } }}>
        <ItemEditor api={api} opening={opening} onClose={onClose} />
      </AppProvider>
    </ToastProvider>,
  );
  return { api, onClose };
}

const typeInto = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const save = () => fireEvent.click(screen.getByRole('button', { name: 'Save' }));
const toasts = () => Array.from(document.querySelectorAll('#toast .toast')).map((t) => t.textContent);

// Rendering the whole dialog takes seconds on a loaded machine; the default 5 s is too tight.
describe('ItemEditor', { timeout: 20000 }, () => {
  it('refuses an empty title and a bad one-time password, focusing the first, and saves nothing', async () => {
    const { core, calls } = scripted({});
    show(core, { mode: 'new', type: 'login' });
    await screen.findByRole('heading', { name: 'New login' });
    typeInto('One-time password', 'nonsense');
    save();
    await screen.findByText('Give this item a title.');
    expect(screen.getByText('That isn’t a valid one-time password secret or otpauth:// link.')).toBeTruthy();
    expect(document.activeElement?.id).toBe('ed-title');
    expect(calls.some(([c]) => c === 'saveEditedItem')).toBe(false);
  });

  it('saves a new item into the chosen vault without a base revision and selects it with all items shown', async () => {
    const { core, calls } = scripted({ saveEditedItem: ({ item }) => ({ outcome: 'saved', entry: entry(1, item as Record<string, unknown>) }) });
    const { api, onClose } = show(core, { mode: 'new', type: 'login', fields: { password: 'from-generator' } });
    await screen.findByRole('heading', { name: 'New login' });
    expect((screen.getByLabelText('Password') as HTMLInputElement).value).toBe('from-generator');
    typeInto('Title', '  Shop  ');
    typeInto('Tags', 'a, b, a');
    save();
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    const [, args] = calls.find(([c]) => c === 'saveEditedItem')!;
    expect(args.vaultId).toBe('v1');
    expect(args.base).toBeNull();
    expect(args.item).toMatchObject({ title: 'Shop', fields: { password: 'from-generator' }, tags: ['a', 'b'] });
    expect(api.set).toHaveBeenCalledWith({ page: 'items', sel: 'new1', filter: { k: 'all' } });
    expect(toasts()).toContain('Item added');
  });

  it('says so when there is no vault to save into', async () => {
    const { core, calls } = scripted({ creatableVaults: () => ({ vaults: [], primaryId: null }) });
    show(core, { mode: 'new', type: 'note' });
    await screen.findByRole('heading', { name: 'New secure note' });
    typeInto('Title', 'Plans');
    save();
    await waitFor(() => expect(toasts()).toContain('You don’t have a vault you can add items to.'));
    expect(calls.some(([c]) => c === 'saveEditedItem')).toBe(false);
  });

  it('reports a conflict the core merged without overlap and saved against the newer revision', async () => {
    const theirs = { ...baseItem, notes: 'theirs' };
    const { core, calls } = scripted({
      saveEditedItem: ({ item }) => ({ outcome: 'merged', entry: entry(6, { ...theirs, title: (item as { title: string }).title }) }),
    });
    const { onClose } = show(core, { mode: 'edit', entry: entry(4, baseItem) });
    await screen.findByRole('heading', { name: 'Edit login' });
    typeInto('Title', 'Bank of Eve');
    save();
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    const [, args] = calls.find(([c]) => c === 'saveEditedItem')!;
    expect((args.base as ItemEntry).revision).toBe(4);
    expect(args.item).toMatchObject({ title: 'Bank of Eve' });
    expect(toasts()).toContain('Saved. Merged with changes from another device.');
  });

  it('shows overlapping changes, keeps this device’s values and saves again on the new base', async () => {
    const theirs = { ...baseItem, title: 'Bank (laptop)' };
    let saves = 0;
    const { core, calls } = scripted({
      saveEditedItem: ({ item }) => {
        const mine = item as { title: string };
        if (++saves === 1)
          return { outcome: 'conflicts', merged: { ...theirs, title: mine.title, tags: ['x', 'y'] }, current: entry(5, theirs), conflicts: ['title', 'f.password'] };
        return { outcome: 'saved', entry: entry(6, item as Record<string, unknown>) };
      },
    });
    const { onClose } = show(core, { mode: 'edit', entry: entry(4, baseItem) });
    await screen.findByRole('heading', { name: 'Edit login' });
    typeInto('Title', 'Eve’s bank');
    save();
    const warning = await screen.findByRole('alert');
    expect(warning.textContent).toBe(
      'Someone changed this item on another device while you were editing. Your values are kept for: title, password. Everything else now includes their changes. Review and save again.',
    );
    expect(Array.from(warning.querySelectorAll('strong')).map((s) => s.textContent)).toEqual(['title', 'password']);
    expect((screen.getByLabelText('Title') as HTMLInputElement).value).toBe('Eve’s bank');
    expect((screen.getByLabelText('Tags') as HTMLInputElement).value).toBe('x, y');
    expect(onClose).not.toHaveBeenCalled();
    save();
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect((calls.filter(([c]) => c === 'saveEditedItem')[1][1].base as ItemEntry).revision).toBe(5);
    expect(toasts()).toContain('Saved');
  });

  it('shows any other failure and keeps the dialog open with the input', async () => {
    const { core } = scripted({
      saveEditedItem: () => {
        throw new CoreError({ name: 'ApiError', message: 'The service is not answering.' });
      },
    });
    const { onClose } = show(core, { mode: 'edit', entry: entry(4, baseItem) });
    await screen.findByRole('heading', { name: 'Edit login' });
    typeInto('Title', 'Changed');
    save();
    await waitFor(() => expect(toasts()).toContain('The service is not answering.'));
    expect(onClose).not.toHaveBeenCalled();
    expect((screen.getByLabelText('Title') as HTMLInputElement).value).toBe('Changed');
  });

  it('skips a file over 10 MB, uploads the others, and deletes this edit’s uploads on Cancel', async () => {
    const { core, calls } = scripted({
      uploadAttachment: ({ name }) => ({ id: `f-${name}`, name, size: 3, type: 'text/plain', key: 'k' }),
    });
    const { onClose } = show(core, { mode: 'edit', entry: entry(4, { ...baseItem, files: [{ id: 'kept', name: 'old.txt', size: 2048, type: 'text/plain', key: 'k' }] }) });
    await screen.findByRole('heading', { name: 'Edit login' });
    expect(screen.getByText('2 KB')).toBeTruthy();
    const input = document.querySelector('input[type=file]') as HTMLInputElement;
    const big = new File([new Uint8Array(10485761)], 'big.bin');
    const small = new File(['abc'], 'a.txt', { type: 'text/plain' });
    await act(async () => {
      fireEvent.change(input, { target: { files: [big, small] } });
    });
    await screen.findByText('a.txt');
    expect(toasts()).toContain('big.bin is larger than 10 MB.');
    expect(calls.filter(([c]) => c === 'uploadAttachment').map(([, a]) => a.name)).toEqual(['a.txt']);
    fireEvent.click(screen.getByRole('button', { name: 'Remove old.txt' })); // existing: deleted only after a save
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onClose).toHaveBeenCalled();
    await waitFor(() => expect(calls.filter(([c]) => c === 'deleteAttachment').map(([, a]) => a.fileId)).toEqual(['f-a.txt']));
  });

  it('closes on Escape at once without changes, and asks before dropping typed ones', async () => {
    const { core, calls } = scripted({});
    const escape = () => fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    const first = show(core, { mode: 'edit', entry: entry(4, baseItem) });
    await screen.findByRole('heading', { name: 'Edit login' });
    typeInto('Title', 'Bank ');
    escape(); // a trailing space is not a change Save would store
    expect(first.onClose).toHaveBeenCalledTimes(1);
    cleanup();

    const { onClose } = show(core, { mode: 'edit', entry: entry(4, baseItem) });
    await screen.findByRole('heading', { name: 'Edit login' });
    typeInto('Username', 'mallory');
    escape();
    const question = screen.getByRole('dialog', { name: 'Discard changes?' });
    expect(onClose).not.toHaveBeenCalled();
    escape(); // answers the question, not the editor
    expect(screen.queryByRole('dialog', { name: 'Discard changes?' })).toBeNull();
    expect((screen.getByLabelText('Username') as HTMLInputElement).value).toBe('mallory');
    fireEvent.mouseDown(document.querySelector('.modal-bg')!);
    expect(question.isConnected).toBe(false);
    const again = screen.getByRole('dialog', { name: 'Discard changes?' });
    fireEvent.click(within(again).getByRole('button', { name: 'Keep editing' }));
    expect(onClose).not.toHaveBeenCalled();
    escape();
    await act(async () => {
      fireEvent.click(within(screen.getByRole('dialog', { name: 'Discard changes?' })).getByRole('button', { name: 'Discard' }));
    });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(calls.some(([c]) => c === 'saveEditedItem')).toBe(false);
  });
});
