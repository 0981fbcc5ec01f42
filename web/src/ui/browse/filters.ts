// Small rules about list filters that several screens share.
import type { ListFilter } from '../state/viewState';

export function sameFilter(a: ListFilter, b: ListFilter): boolean {
  return a.k === b.k && (a.v ?? '') === (b.v ?? '');
}

// Apple platforms show ⌘ in key hints; everything else Ctrl.
export function isApplePlatform(platform: string = navigator.platform || navigator.userAgent): boolean {
  return /Mac|iPhone|iPad/.test(platform);
}

export function plural(n: number, one: string, many: string = `${one}s`): string {
  return n === 1 ? one : many;
}

// The plural of a type or template label for a group heading: "Identities", "Passports", and
// "Wireless" as it is.
export function pluralLabel(label: string): string {
  if (/ss$/i.test(label)) return label;
  if (/[^aeiou]y$/i.test(label)) return `${label.slice(0, -1)}ies`;
  if (/(s|x|z|ch|sh)$/i.test(label)) return `${label}es`;
  return `${label}s`;
}

// "1 item", "2 items", with the locale's digit grouping.
export function countOf(n: number, one: string, many: string = `${one}s`): string {
  return `${n.toLocaleString()} ${plural(n, one, many)}`;
}

export const groupedNumber = (n: number) => n.toLocaleString();
