// The item view's rules: which rows exist, masking by rights, the one remark per value, sizes,
// saved-file names, and the move dialog's vault choices.
import { describe, expect, it } from 'vitest';
import type { VaultNodeInfo } from '../coreCalls';
import { readCatalogue } from '../data/catalogue';
import { formatSize, holdsValue, itemRows, masked, passwordHistory, remarkFor, savedName, shownValue } from './fieldRows';
import { targetOptions } from './MoveCopyDialog';
import { testCatalogue, testFlags } from './testCatalogue';

const flags = testFlags;
const catalogue = readCatalogue(testCatalogue);
const login = catalogue.type('login');

describe('item rows', () => {
  it('shows built-in fields with values in catalogue order, template fields after them, other custom fields apart', () => {
    const item = {
      id: 'i',
      type: 'login',
      title: 'x',
      fields: { url: 'https://a.example', username: 'ann', password: '' },
      custom: [
        { label: '', type: 'text', value: 'loose' },
        { label: 'Pin', type: 'concealed', value: '1234', tpl: true },
        { label: 'Empty', type: 'text', value: '' },
        { label: 'Seed', type: 'otp', value: 'JBSWY3DP' },
      ],
    };
    const { main, more } = itemRows(item, login);
    expect(main.map((r) => r.key)).toEqual(['username', 'url', 'cf:1']);
    expect(main[2].def).toMatchObject({ l: 'Pin', secret: true, otp: false });
    expect(more.map((r) => [r.key, r.def.l])).toEqual([
      ['cf:0', 'Field'],
      ['cf:3', 'Seed'],
    ]);
    expect(more[1].def).toMatchObject({ secret: true, otp: true, mono: false });
  });

  it('an unknown type reads as a secure note: notes only, no card', () => {
    expect(itemRows({ id: 'i', type: 'nope', title: 'x', fields: {} }, catalogue.type('nope')).main).toEqual([]);
    expect(catalogue.type('nope').key).toBe('note');
  });

  it('a secret is masked until revealed, and always without the copy right', () => {
    const secret = { k: 'password', l: 'Password', ...flags, secret: true };
    const plain = { k: 'username', l: 'Username', ...flags };
    expect(holdsValue(secret, false)).toBe(false);
    expect(holdsValue(plain, false)).toBe(true);
    expect(shownValue(secret, 'pw', false, true)).toBe(masked);
    expect(shownValue(secret, 'pw', true, true)).toBe('pw');
    expect(shownValue(secret, 'pw', true, false)).toBe(masked);
    expect(masked).toHaveLength(12);
  });

  it.each([
    ['meter for the generated field the user holds', { k: 'password', ...flags, secret: true, gen: true }, 'pw', { generated: true, holds: true, expiryDays: undefined }, { k: 'meter' }],
    ['no meter without the copy right', { k: 'password', ...flags, secret: true, gen: true }, 'pw', { generated: true, holds: false, expiryDays: undefined }, null],
    ['expired last month', { k: 'expiry', ...flags, expiry: true }, '01/2020', { generated: false, holds: true, expiryDays: -20 }, { k: 'badge', tone: 'red', text: 'Expired' }],
    ['expires next month', { k: 'expiry', ...flags, expiry: true }, '01/2030', { generated: false, holds: true, expiryDays: 40 }, { k: 'badge', tone: 'amber', text: 'Expires soon' }],
    ['two years ahead: nothing', { k: 'expiry', ...flags, expiry: true }, '01/2030', { generated: false, holds: true, expiryDays: 730 }, null],
    ['plain http in any case', { k: 'url', ...flags, url: true }, 'HTTP://bank.example', { generated: false, holds: true, expiryDays: undefined }, { k: 'badge', tone: 'amber', text: 'Not secure (http)' }],
    ['https is fine', { k: 'url', ...flags, url: true }, 'https://bank.example', { generated: false, holds: true, expiryDays: undefined }, null],
  ])('remark: %s', (_name, def, value, opts, remark) => {
    expect(remarkFor({ key: def.k, def: { l: '', ...def }, value }, opts)).toEqual(remark);
  });

  it('formats sizes and saved names, and lists password history newest first', () => {
    expect([formatSize(1023), formatSize(1024), formatSize(1536 * 1024), formatSize(5 * 1048576)]).toEqual(['1023 B', '1 KB', '1.5 MB', '5.0 MB']);
    expect(savedName('/home/ann/Downloads/lease (1).pdf', 'lease.pdf')).toBe('lease (1).pdf');
    expect(savedName('C:\\Users\\ann\\Downloads\\a.txt', 'x')).toBe('a.txt');
    expect(savedName('', 'lease.pdf')).toBe('lease.pdf');
    const h = passwordHistory({ id: 'i', type: 'login', title: 't', pwHistory: [{ v: 'old', t: 1 }, { v: 'newer', t: 2 }] });
    expect(h.map((e) => e.v)).toEqual(['newer', 'old']);
  });
});

describe('move or copy targets', () => {
  const node = (id: string, depth: number, perms: number): VaultNodeInfo => ({
    id,
    name: id,
    kind: 'private',
    isPrimary: false,
    depth,
    parentId: null,
    hasChildren: false,
    childCount: 0,
    count: 0,
    ownCount: 0,
    perms,
  });

  it('offers vaults the user may create in, leads to deeper ones through disabled parents, never the current vault', () => {
    const nodes = [node('Private', 0, 255), node('Team', 0, 3), node('Team/Ops', 1, 63), node('Viewing', 0, 1)];
    expect(targetOptions(nodes, 'Private')).toEqual([
      { id: 'Private', label: 'Private', disabled: true },
      { id: 'Team', label: 'Team', disabled: true },
      { id: 'Team/Ops', label: '\u00a0\u00a0\u00a0\u00a0Team/Ops', disabled: false },
    ]);
  });
});
