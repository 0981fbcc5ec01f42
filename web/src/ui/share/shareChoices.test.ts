import { describe, expect, it } from 'vitest';
import { allowedLifetimes, createdNotice, linkStatus } from './shareChoices';

describe('share dialog choices', () => {
  it.each([
    [30, ['1 hour', '1 day', '7 days', '14 days', '30 days'], 168],
    [7, ['1 hour', '1 day', '7 days'], 168],
    [1, ['1 hour', '1 day'], 24],
    [undefined, ['1 hour', '1 day', '7 days', '14 days', '30 days'], 168],
  ])('with shareMaxDays %s offers %j and preselects %i hours', (days, labels, preselected) => {
    const { offered, preselected: chosen } = allowedLifetimes(days);
    expect(offered.map((l) => l.label)).toEqual(labels);
    expect(chosen).toBe(preselected);
  });

  it.each([
    [0, '', 'Link created. It works until May 1, 9:00 AM. Send it the way you’d send the password itself.'],
    [1, '', 'Link created. It works until May 1, 9:00 AM, once. Send it the way you’d send the password itself.'],
    [5, 'a@b.c', 'Link created. It works until May 1, 9:00 AM, 5 times, and only for a@b.c. Send it the way you’d send the password itself.'],
  ])('the notice for %i views and recipient %j', (views, email, text) => {
    expect(createdNotice('May 1, 9:00 AM', views, email)).toBe(text);
  });

  it.each([
    [{ active: true, expiresAt: '', views: 1 }, 'expires soon · 1 view'],
    [{ active: true, expiresAt: '', views: 3 }, 'expires soon · 3 views'],
    [{ active: false, expiresAt: '', views: 2, maxViews: 2 }, 'no longer works · 2 of 2 views'],
  ])('a list row reads %j', (entry, text) => {
    expect(linkStatus(entry, 'soon')).toBe(text);
  });
});
