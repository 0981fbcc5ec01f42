// Small rules about list filters that several screens share.
import type { ListFilter } from '../shell/viewState';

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

export const groupedNumber = (n: number) => n.toLocaleString();
