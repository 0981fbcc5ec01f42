import { describe, expect, it } from 'vitest';
import { newPasswordProblem } from './passwordChecks';

const level = (lvl: number) => async () => lvl;

describe('new master password checks', () => {
  it.each([
    ['mismatch is reported before length', 'short', 'shorter', 4, 'The master passwords don’t match.'],
    ['too short', 'abcdefghi', 'abcdefghi', 4, 'Master password must be at least 10 characters.'],
    ['counts characters, not code units', '🔑🔑🔑🔑🔑🔑🔑🔑🔑', '🔑🔑🔑🔑🔑🔑🔑🔑🔑', 4, 'Master password must be at least 10 characters.'],
    ['too easy to guess', 'aaaaaaaaaa', 'aaaaaaaaaa', 1, 'That master password is too easy to guess. Try a longer phrase.'],
    ['fair is enough', 'correct horse', 'correct horse', 2, null],
  ])('%s', async (_name, p1, p2, lvl, expected) => {
    expect(await newPasswordProblem(p1, p2, level(lvl))).toBe(expected);
  });
});
