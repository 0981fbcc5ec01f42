import { describe, expect, it } from 'vitest';
import { recoveryKitText } from './recoveryKit';
import { maskAccountKey, securityTiles } from './SecuritySection';

const key = 'ZQ1-ABCDEFG-HJKLMNP-QRSTVWX-YZ23456';

describe('Recovery Kit', () => {
  it('as text has exactly ten lines and ends with one line feed', () => {
    const text = recoveryKitText('Ann Lee', 'ann@example.com', key);
    expect(text.endsWith('\n')).toBe(true);
    expect(text.endsWith('\n\n')).toBe(false);
    const lines = text.slice(0, -1).split('\n');
    expect(lines).toEqual([
      'Zentrovale Vault — Recovery Kit',
      '',
      'Name: Ann Lee',
      'Email: ann@example.com',
      `Account key: ${key}`,
      '',
      'Master password: ______________________________',
      '',
      'You need your account key and master password to sign in on a new browser or device.',
      'Keep this somewhere safe. Neither can be recovered for you.',
    ]);
    expect(lines[6].match(/_/g)).toHaveLength(30);
  });

  it('masks the key but its first 4 and last 7 characters', () => {
    expect(maskAccountKey(key)).toBe('ZQ1-•••••••-•••••••-•••••••-YZ23456');
  });

  it('status strip says what is left to do', () => {
    expect(securityTiles(false, false, { on: false, kind: 'password' }).map((t) => [t.title, t.status, t.done])).toEqual([
      ['Confirm your email', 'To do', false],
      ['Recovery Kit', 'Not on this browser', false],
      ['System password unlock', 'Recommended', false],
    ]);
    expect(securityTiles(true, true, { on: true, kind: 'fingerprint' }).map((t) => [t.title, t.status])).toEqual([
      ['Email confirmed', 'Done'],
      ['Recovery Kit', 'Keep a printed copy'],
      ['Fingerprint unlock', 'On for this device'],
    ]);
    // A browser has no keyring: the tile points to the desktop app.
    expect(securityTiles(true, true, null)[2]).toEqual({ done: false, title: 'Quick unlock', status: 'In the desktop app' });
  });
});
