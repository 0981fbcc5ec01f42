// The checks a new master password passes before sign-up or recovery, in this order.
export const minPasswordLength = 10;

export function newPasswordProblem(password: string, confirm: string, strengthLevel: () => Promise<number>): Promise<string | null> {
  if (password !== confirm) return Promise.resolve('The master passwords don’t match.');
  if ([...password].length < minPasswordLength) return Promise.resolve('Master password must be at least 10 characters.');
  return strengthLevel().then((lvl) => (lvl < 2 ? 'That master password is too easy to guess. Try a longer phrase.' : null));
}
