import { describe, expect, it } from 'vitest';
import { minMasterLength, newMasterPasswordProblem } from './PasswordDialog';
import { rememberSection, sectionToShow } from './sections';

describe('settings sections', () => {
  it('shows a requested section once, else the last one shown, and Account for an unknown id', () => {
    expect(sectionToShow()).toBe('account');
    rememberSection('devices');
    expect(sectionToShow()).toBe('devices');
    expect(sectionToShow('security')).toBe('security');
    expect(sectionToShow('nonsense')).toBe('account');
  });
});

describe('new master password checks', () => {
  it.each([
    ['short', 'short', 12, 4, 'Use at least 12 characters.'],
    ['long enough but weak', 'long enough but weak', 10, 2, 'Choose a stronger master password: four or more random words works well.'],
    ['four random words here', 'four random words there', 10, 4, 'The new passwords don’t match.'],
    ['four random words here', 'four random words here', 10, 3, null],
  ])('%s / %s (min %i, level %i)', (next, again, min, level, problem) => {
    expect(newMasterPasswordProblem(next, again, min, level)).toBe(problem);
  });

  it('takes the length from the policy, 10 without one', () => {
    expect(minMasterLength(undefined)).toBe(10);
    expect(minMasterLength({ minMasterLen: 14 })).toBe(14);
    expect(minMasterLength({ minMasterLen: 'x' })).toBe(10);
  });
});
