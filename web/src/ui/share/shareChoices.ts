// The share dialog's choices: lifetimes within the organisation's longest allowed one, and view
// limits.
export const lifetimes: { hours: number; label: string }[] = [
  { hours: 1, label: '1 hour' },
  { hours: 24, label: '1 day' },
  { hours: 168, label: '7 days' },
  { hours: 336, label: '14 days' },
  { hours: 720, label: '30 days' },
];

export const viewLimits: { value: number; label: string }[] = [
  { value: 0, label: 'Any number of times until it expires' },
  { value: 1, label: 'Once' },
  { value: 5, label: '5 times' },
  { value: 10, label: '10 times' },
];

// The lifetimes not longer than `shareMaxDays` days, and the one chosen first (7 days when
// offered, else the longest offered).
export function allowedLifetimes(shareMaxDays: unknown): { offered: typeof lifetimes; preselected: number } {
  const days = typeof shareMaxDays === 'number' && Number.isFinite(shareMaxDays) ? shareMaxDays : 30;
  const offered = lifetimes.filter((l) => l.hours <= days * 24);
  const list = offered.length > 0 ? offered : lifetimes.slice(0, 1);
  return { offered: list, preselected: list.some((l) => l.hours === 168) ? 168 : list[list.length - 1].hours };
}

// "Link created. It works until {moment}[, once | , {n} times][, and only for {email}]. Send it …"
export function createdNotice(moment: string, maxViews: number, email: string): string {
  const views = maxViews === 1 ? ', once' : maxViews > 1 ? `, ${maxViews} times` : '';
  const only = email ? `, and only for ${email}` : '';
  return `Link created. It works until ${moment}${views}${only}. Send it the way you’d send the password itself.`;
}

// One list row's status text after the creator's name.
export function linkStatus(entry: { active: boolean; expiresAt: string; views: number; maxViews?: number }, moment: string): string {
  const state = entry.active ? `expires ${moment}` : 'no longer works';
  const views =
    typeof entry.maxViews === 'number'
      ? ` · ${entry.views} of ${entry.maxViews} views`
      : ` · ${entry.views} ${entry.views === 1 ? 'view' : 'views'}`;
  return state + views;
}
