import { describe, expect, it } from 'vitest';
import { quickCopyFor, shortcutFor } from './keyboard';

const input = document.createElement('input');
const textarea = document.createElement('textarea');
const editable = document.createElement('div');
editable.contentEditable = 'true';
// jsdom does not compute isContentEditable from the attribute.
Object.defineProperty(editable, 'isContentEditable', { value: true });
const plain = document.createElement('div');

const key = (k: string, mods: Partial<{ ctrl: boolean; meta: boolean; alt: boolean; shift: boolean }> = {}, target: EventTarget = plain) => ({
  key: k,
  ctrlKey: !!mods.ctrl,
  metaKey: !!mods.meta,
  altKey: !!mods.alt,
  shiftKey: !!mods.shift,
  target,
});

describe('wide shell shortcuts', () => {
  it.each([
    ['Ctrl K opens QuickFind', key('k', { ctrl: true }), false, 'quick'],
    ['⌘ K opens QuickFind even in a field', key('k', { meta: true }, input), false, 'quick'],
    ['Ctrl Shift K is not QuickFind', key('K', { ctrl: true, shift: true }), false, null],
    ['Ctrl Shift L locks', key('L', { ctrl: true, shift: true }), false, 'lock'],
    ['⌘ Shift L locks while a dialog is open', key('L', { meta: true, shift: true }), true, 'lock'],
    ['Ctrl L alone does nothing', key('l', { ctrl: true }), false, null],
    ['Ctrl \\ toggles the sidebar', key('\\', { ctrl: true }), false, 'sidebar'],
    ['/ goes to the search field', key('/'), false, 'search'],
    ['n opens the new-item chooser', key('n'), false, 'new'],
    ['N too', key('N', { shift: true }), false, 'new'],
    ['n typed in a field types the letter', key('n', {}, input), false, null],
    ['/ typed in a text area types it', key('/', {}, textarea), false, null],
    ['n in an editable element types it', key('n', {}, editable), false, null],
    ['/ while a dialog is open does nothing', key('/'), true, null],
    ['Alt n does nothing', key('n', { alt: true }), false, null],
    ['Ctrl n is left to the system', key('n', { ctrl: true }), false, null],
    ['other keys are ignored', key('x'), false, null],
  ])('%s', (_name, event, dialogOpen, expected) => {
    expect(shortcutFor(event, { dialogOpen })).toBe(expected);
  });
});

describe('quick copy keys', () => {
  const selected = document.createElement('input');
  selected.value = 'github';
  document.body.append(selected);
  selected.setSelectionRange(0, 3);
  const caret = document.createElement('input');
  caret.value = 'github';
  document.body.append(caret);
  caret.setSelectionRange(2, 2);

  it.each([
    ['Ctrl C copies the password', key('c', { ctrl: true }), 'password'],
    ['⌘ C too', key('c', { meta: true }), 'password'],
    ['Ctrl Shift C copies the user name', key('C', { ctrl: true, shift: true }), 'username'],
    ['in the search field with only a caret', key('c', { ctrl: true }, caret), 'password'],
    ['text selected in the field is copied as usual', key('c', { ctrl: true }, selected), null],
    ['Ctrl Alt C is not a copy key', key('c', { ctrl: true, alt: true }), null],
    ['c alone types', key('c'), null],
    ['Ctrl V is not one', key('v', { ctrl: true }), null],
  ])('%s', (_name, event, expected) => {
    expect(quickCopyFor(event)).toBe(expected);
  });
});
