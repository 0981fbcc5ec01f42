// The generator page's small rules: the separator choices and the "Recently copied" list.

export const separators = [
  { label: 'Hyphen (-)', value: '-' },
  { label: 'Period (.)', value: '.' },
  { label: 'Underscore (_)', value: '_' },
  { label: 'Space', value: ' ' },
  { label: 'Comma (,)', value: ',' },
] as const;

export const maxCopied = 10;

// Newest first, an earlier copy of the same text removed, at most ten kept.
export function rememberCopied(list: readonly string[], text: string): string[] {
  return [text, ...list.filter((t) => t !== text)].slice(0, maxCopied);
}
