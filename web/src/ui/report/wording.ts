// The report page's sentences and colours that depend on numbers.
export function scoreColor(score: number): string {
  if (score >= 85) return '#15803D';
  if (score >= 70) return '#0F766E';
  if (score >= 50) return '#B45309';
  return '#B91C1C';
}

export function summaryTitle(label: string, toFix: number): string {
  return toFix > 0 ? `${label} · ${toFix} ${toFix === 1 ? 'item' : 'items'} to fix` : label;
}

// The toast after a breach check, and whether it is an error toast.
export function breachToast(found: number): [string, boolean] {
  if (found === 0) return ['None of your passwords are in known breaches', false];
  return [`${found} ${found === 1 ? 'password' : 'passwords'} found in known breaches`, true];
}
