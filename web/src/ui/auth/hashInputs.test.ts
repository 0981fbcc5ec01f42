import { describe, expect, it } from 'vitest';
import { initialMode, parseInvite, parseTicket, ticketErrorMessage } from './hashInputs';

const token16 = 'abcdefghij_-1234';
const ticket40 = 'T'.repeat(40);

describe('invitation in the address hash', () => {
  it.each([
    [`#invite=${token16}`, { token: token16, email: '' }],
    [`#x=1&invite=${token16}&email=ann%40example.com`, { token: token16, email: 'ann@example.com' }],
    [`#invite=${'a'.repeat(64)}`, { token: 'a'.repeat(64), email: '' }],
    [`#invite=${token16}&email=%E0%A4%A`, { token: token16, email: '' }], // undecodable e-mail
    [`#invite=${'a'.repeat(15)}`, null], // too short
    [`#invite=${'a'.repeat(65)}`, null], // too long
    [`#invite=${token16}!`, null], // not ending at & or the end
    [`#xinvite=${token16}`, null], // not after # or &
    ['', null],
  ])('%s', (hash, expected) => {
    expect(parseInvite(hash)).toEqual(expected);
  });
});

describe('sign-in ticket in the address hash', () => {
  it.each([
    [`#idp=${ticket40}&email=a%40b.c&name=Ann+Lee&account=1`, { kind: 'ticket', ticket: ticket40, email: 'a@b.c', name: 'Ann Lee', account: true }],
    [`#idp=${ticket40}&email=a%40b.c`, { kind: 'ticket', ticket: ticket40, email: 'a@b.c', name: '', account: false }],
    ['#idp_error=expired&email=a%40b.c', { kind: 'error', code: 'expired', email: 'a@b.c' }],
    [`#idp=${'T'.repeat(39)}`, null],
    [`#idp=${'T'.repeat(65)}`, null],
    [`#idp=${'T'.repeat(39)}*`, null],
    ['#token=abc', null],
  ])('%s', (hash, expected) => {
    expect(parseTicket(hash)).toEqual(expected);
  });

  it('words each error code, and any other as a general failure', () => {
    expect(ticketErrorMessage('cancelled')).toBe('Zentrovale account sign-in was cancelled.');
    expect(ticketErrorMessage('other_account')).toBe('The Vault account for this email is linked to a different Zentrovale account.');
    expect(ticketErrorMessage('toString')).toBe('Zentrovale account sign-in didn’t work. Try again, or sign in with your account key.');
  });
});

describe('first mode of the sign-in screen', () => {
  const ann = { accountId: 'a1', email: 'Ann@Example.com' };
  const bob = { accountId: 'b2', email: 'bob@example.com' };
  const invite = { token: token16, email: '' };
  const ticket = (email: string, account: boolean) => ({ kind: 'ticket' as const, ticket: ticket40, email, name: '', account });
  it.each([
    ['an invitation wins over remembered accounts', invite, null, [ann], { mode: 'signup', selected: 'a1' }],
    ['an invitation to a remembered address unlocks it to join', { token: token16, email: 'ann@example.com' }, null, [bob, ann], { mode: 'unlock', selected: 'a1' }],
    ['an invitation to another address signs up', { token: token16, email: 'cy@example.com' }, null, [ann], { mode: 'signup', selected: 'a1' }],
    ['a ticket for a remembered account unlocks it', null, ticket('ann@example.com', true), [bob, ann], { mode: 'unlock', selected: 'a1' }],
    ['a ticket for another existing account signs in', null, ticket('cy@example.com', true), [ann], { mode: 'signin', selected: 'a1' }],
    ['a ticket without an account signs up', null, ticket('cy@example.com', false), [ann], { mode: 'signup', selected: 'a1' }],
    ['a ticket error counts as no ticket', null, { kind: 'error' as const, code: 'x', email: '' }, [ann], { mode: 'unlock', selected: 'a1' }],
    ['remembered accounts unlock the first', null, null, [bob, ann], { mode: 'unlock', selected: 'b2' }],
    ['nothing remembered signs in', null, null, [], { mode: 'signin', selected: null }],
  ])('%s', (_name, inv, t, accounts, expected) => {
    expect(initialMode(inv, t, accounts)).toEqual(expected);
  });
});
