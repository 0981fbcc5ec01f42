import { describe, expect, it } from 'vitest';
import type { FieldDef } from '../data/catalogue';
import {
  canSaveTemplate,
  conflictNames,
  convertCustomField,
  editorHeading,
  editorLabel,
  hasUnsavedChanges,
  initialVault,
  itemToSave,
  otpCustomInvalid,
  otpFieldInvalid,
  parseTags,
  showsAsDate,
  templateChanged,
  templateNameTaken,
  titleMissing,
  validateItem,
  type EditorItem,
  type ItemTemplate,
} from './model';
import { formatSize } from '../item/fieldRows';

function item(over: Partial<EditorItem> = {}): EditorItem {
  return { id: 'i1', type: 'login', title: 'Bank', fields: {}, urls: [], custom: [], tags: [], notes: '', files: [], ...over };
}

const loginFields: FieldDef[] = [
  { k: 'username', l: 'Username', secret: false, gen: false, otp: false, url: false, multi: false, expiry: false, mono: false },
  { k: 'password', l: 'Password', secret: true, gen: true, otp: false, url: false, multi: false, expiry: false, mono: false },
  { k: 'otp', l: 'One-time password', secret: true, gen: false, otp: true, url: false, multi: false, expiry: false, mono: false },
];

describe('what Save stores', () => {
  it('keeps a login with only a title free of empty fields, websites, custom fields and tags', () => {
    const saved = itemToSave(
      item({ title: '  Bank  ', fields: { username: '', password: '' }, urls: ['', '  '], custom: [{ label: ' ', type: 'text', value: '' }] }),
      ' , ',
    );
    expect(saved).toMatchObject({ title: 'Bank', fields: {}, urls: [], custom: [], tags: [] });
  });

  it('parses tags at commas, trimmed, without empty pieces or repeats', () => {
    expect(parseTags('work, finance,  work ,,')).toEqual(['work', 'finance']);
    expect(parseTags('')).toEqual([]);
  });

  it('drops an unlabelled empty custom field but keeps template fields and fields with a label or value', () => {
    const custom = [
      { label: '', type: 'text', value: '' },
      { label: 'Locker', type: 'text', value: '', tpl: true },
      { label: 'Pin', type: 'concealed', value: '' },
      { label: '', type: 'text', value: 'x' },
    ];
    expect(itemToSave(item({ custom }), '').custom).toEqual(custom.slice(1));
  });

  it('trims extra websites and keeps their order', () => {
    expect(itemToSave(item({ urls: [' https://b.example ', '', 'a.example'] }), '').urls).toEqual(['https://b.example', 'a.example']);
  });
});

describe('validation', () => {
  const validOtp = async (s: string) => s === 'JBSWY3DPEHPK3PXP';

  it.each([
    ['an empty title', item({ title: '   ' }), { title: titleMissing }],
    ['a bad one-time password field', item({ fields: { otp: 'nope' } }), { otp: otpFieldInvalid }],
    ['a good one', item({ fields: { otp: 'JBSWY3DPEHPK3PXP' } }), {}],
    [
      'a bad one-time password custom field',
      item({ custom: [{ label: 'a', type: 'text', value: 'nope' }, { label: 'b', type: 'otp', value: 'nope' }] }),
      { cf1: otpCustomInvalid },
    ],
    ['an empty one-time password custom field', item({ custom: [{ label: 'b', type: 'otp', value: '' }] }), {}],
  ])('%s', async (_name, it_, expected) => {
    expect(await validateItem(it_, loginFields, validOtp)).toEqual(expected);
  });

  it('lists errors in the order the inputs get the focus: title, field, custom field', async () => {
    const errors = await validateItem(
      item({ title: '', fields: { otp: 'bad' }, custom: [{ label: 'c', type: 'otp', value: 'bad' }] }),
      loginFields,
      validOtp,
    );
    expect(Object.keys(errors)).toEqual(['title', 'otp', 'cf0']);
  });
});

describe('custom field kinds', () => {
  const multi = { label: 'Address', type: 'multiline', value: 'Main St 1\nSpringfield' };
  it.each([
    ['multi-line text to one line', multi, 'text', 'Main St 1 Springfield'],
    ['multi-line text to a password', multi, 'concealed', 'Main St 1 Springfield'],
    ['text to several lines', { label: 'a', type: 'text', value: 'one' }, 'multiline', 'one'],
    ['text to a date keeps the text', { label: 'a', type: 'text', value: 'next May' }, 'date', 'next May'],
    ['the same kind leaves the value alone', multi, 'multiline', multi.value],
  ])('%s', (_name, field, kind, value) => {
    expect(convertCustomField(field, kind)).toEqual({ ...field, type: kind, value });
  });

  it('shows only calendar dates in the date box', () => {
    expect(showsAsDate('')).toBe(true);
    expect(showsAsDate('2027-03-15')).toBe(true);
    expect(showsAsDate('next May')).toBe(false);
  });
});

describe('attachment sizes', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1535, '1 KB'],
    [1048575, '1024 KB'],
    [1048576, '1.0 MB'],
    [10485760, '10.0 MB'],
  ])('%i bytes read %s', (n, text) => expect(formatSize(n)).toBe(text));
});

describe('the vault a new item starts in', () => {
  const creatable = [
    { id: 'a', name: 'A', isPrimary: false },
    { id: 'p', name: 'P', isPrimary: true },
  ];
  it.each([
    ['the edited item’s own', { editingVault: 'x', primaryId: 'p', creatable }, 'x'],
    ['the copied item’s, when it takes new items', { copiedVault: 'a', primaryId: 'p', creatable }, 'a'],
    ['not the copied item’s when it does not', { copiedVault: 'ro', filterVault: 'a', primaryId: 'p', creatable }, 'a'],
    ['the list’s vault filter', { filterVault: 'a', primaryId: 'p', creatable }, 'a'],
    ['the primary vault', { primaryId: 'p', creatable }, 'p'],
    ['the first that takes new items', { primaryId: null, creatable }, 'a'],
    ['none', { primaryId: null, creatable: [] }, null],
  ])('%s', (_name, args, expected) => expect(initialVault(args)).toBe(expected));
});

describe('wording', () => {
  it('names the dialog and its heading after the mode and the type or template', () => {
    expect(editorLabel('edit', 'Login')).toBe('Edit item');
    expect(editorLabel('new', 'Credit card')).toBe('New Credit card');
    expect(editorLabel('duplicate', 'Gym')).toBe('Duplicate Gym');
    expect(editorHeading('new', item({ type: 'card' }), 'Credit card')).toBe('New credit card');
    expect(editorHeading('edit', item({ type: 'custom', template: { id: 't', name: 'Gym Pass', color: '#0F766E' } }), 'Gym Pass')).toBe(
      'Edit Gym Pass',
    );
  });

  it('shows field conflicts without their prefix', () => {
    expect(conflictNames(['title', 'f.password'])).toEqual(['title', 'password']);
  });
});

describe('templates', () => {
  const templates: ItemTemplate[] = [{ id: 't1', name: 'Gym membership', color: '#0F766E', fields: [{ label: 'Locker', type: 'text' }] }];
  const draft = (over: Partial<ItemTemplate>): ItemTemplate => ({ id: '', name: 'Alarm', color: '#0F766E', fields: [{ label: 'Code', type: 'text' }], ...over });

  it('refuses a name already used in another letter case, but not the template’s own', () => {
    expect(templateNameTaken(templates, ' GYM Membership ', null)).toBe(true);
    expect(templateNameTaken(templates, 'Gym membership', 't1')).toBe(false);
  });

  it.each([
    ['a name and a named field', draft({}), true],
    ['no name', draft({ name: '  ' }), false],
    ['only unnamed fields', draft({ fields: [{ label: ' ', type: 'text' }] }), false],
    ['a taken name', draft({ name: 'gym membership' }), false],
  ])('can be saved with %s: %s', (_name, d, ok) => expect(canSaveTemplate(templates, d, null)).toBe(ok));
});

describe('unsaved changes', () => {
  const opened = item({ fields: { username: 'eve' }, tags: ['a'] });
  it.each([
    ['nothing typed', opened, 'a', false],
    ['a value typed and deleted again', item({ fields: { username: 'eve', password: '' }, tags: ['a'] }), 'a', false],
    ['spaces around the title and the same tags', item({ title: ' Bank ', fields: { username: 'eve' } }), ' a, a ', false],
    ['a changed field', item({ fields: { username: 'eva' } }), 'a', true],
    ['a tag added', item({ fields: { username: 'eve' } }), 'a, b', true],
    ['a website added', item({ fields: { username: 'eve' }, urls: ['https://bank.example'] }), 'a', true],
    ['a note', item({ fields: { username: 'eve' }, notes: 'pin 1234' }), 'a', true],
  ])('%s', (_, now, tags, changed) => {
    expect(hasUnsavedChanges(opened, 'a', now, tags)).toBe(changed);
  });

  it('compares templates whatever the key order', () => {
    const t = { id: 't', name: 'Wifi', color: '#0F766E', glyph: 'app', fields: [{ label: 'SSID', type: 'text' }] };
    expect(templateChanged(t, { fields: [{ type: 'text', label: 'SSID' }], glyph: 'app', color: '#0F766E', name: 'Wifi', id: 't' })).toBe(false);
    expect(templateChanged(t, { ...t, fields: [...t.fields, { label: '', type: 'text' }] })).toBe(true);
  });
});
