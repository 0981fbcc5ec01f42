// The access rules: labels of permission values, the picker's choices, grant lists and the
// parent choices' labels.
import { describe, expect, it } from 'vitest';
import { accessLevelLabel } from '../data/perms';
import { choose, grantList, parentLabels, pickerChoice, splitGrants, toggleRight } from './access';

describe('access labels', () => {
  it.each([
    [0, 'No access'],
    [1, 'View only'],
    [3, 'View & copy'],
    [63, 'View & edit'],
    [255, 'Manage'],
    [65, 'Custom: export'],
    [67, 'Custom: copy, export'],
    [129, 'Custom: manage'],
  ])('%i reads %s', (bits, label) => expect(accessLevelLabel(bits)).toBe(label));
});

describe('access picker', () => {
  it('shows the preset that matches, custom for anything else or in custom mode', () => {
    expect(pickerChoice(0, false)).toBe('none');
    expect(pickerChoice(3, false)).toBe('copy');
    expect(pickerChoice(3, true)).toBe('custom');
    expect(pickerChoice(65, false)).toBe('custom');
  });
  it('custom keeps the value, or starts at view from no access; presets leave custom mode', () => {
    expect(choose('custom', 0)).toEqual({ value: 1, custom: true });
    expect(choose('custom', 63)).toEqual({ value: 63, custom: true });
    expect(choose('manage', 3)).toEqual({ value: 255, custom: false });
    expect(choose('none', 63)).toEqual({ value: 0, custom: false });
  });
  it('a box sets or clears its right and view always stays', () => {
    expect(toggleRight(1, 'export', true)).toBe(65);
    expect(toggleRight(65, 'export', false)).toBe(1);
    expect(toggleRight(0, 'copy', true)).toBe(3);
  });
});

describe('grants', () => {
  it('round-trips rows in the order everyone, groups, people, without empty rows', () => {
    const split = splitGrants([
      { kind: 'member', id: 'm2', perms: 3 },
      { kind: 'everyone', id: '', perms: 1 },
      { kind: 'group', id: 'g1', perms: 63 },
    ]);
    split.members.m1 = 0;
    expect(grantList(split, ['g2', 'g1'], ['m1', 'm2'])).toEqual([
      { kind: 'everyone', id: '', perms: 1 },
      { kind: 'group', id: 'g1', perms: 63 },
      { kind: 'member', id: 'm2', perms: 3 },
    ]);
  });
});

describe('parent choices', () => {
  it('indent by four no-break spaces a level', () => {
    expect(parentLabels([{ id: 'a', name: 'A', depth: 0 }, { id: 'c', name: 'C', depth: 2 }]).map((o) => o.label)).toEqual(['A', '\u00a0'.repeat(8) + 'C']);
  });
});
