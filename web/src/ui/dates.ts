// Dates as the interface shows them, in the user's locale; a missing value is a dash.
type DateInput = number | string | Date | null | undefined;

function toDate(value: DateInput): Date | null {
  if (value === null || value === undefined || value === '') return null;
  const d = value instanceof Date ? value : new Date(value);
  return Number.isNaN(d.getTime()) ? null : d;
}

export function formatDate(value: DateInput, locale?: string): string {
  const d = toDate(value);
  return d ? d.toLocaleDateString(locale, { year: 'numeric', month: 'short', day: 'numeric' }) : '—';
}

export function formatMoment(value: DateInput, locale?: string): string {
  const d = toDate(value);
  return d ? d.toLocaleString(locale, { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' }) : '—';
}
