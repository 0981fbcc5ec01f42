// The import assistant's sentences that depend on numbers and choices.
import type { ImportOutcome, ImportReview, ImportSource } from '../../core/commands.gen';

export const plural = (n: number, one: string, many: string) => `${n}${n === 1 ? one : many}`;

// Sources whose name holds the trimmed search text, ignoring case.
export function matchingSources(sources: ImportSource[], search: string): ImportSource[] {
  const q = search.trim().toLowerCase();
  return q ? sources.filter((s) => s.name.toLowerCase().includes(q)) : sources;
}

export function tileLetter(source: ImportSource): string {
  return source.id.startsWith('other') ? '+' : source.name[0];
}

// The file chooser's accepted names and media types for a source's kind.
export function acceptFor(kind: ImportSource['kind']): string {
  return kind === '1pux' ? '.1pux,.csv,application/zip,text/csv' : '.csv,.json,.zip,text/csv,application/json,application/zip';
}

export function typeCounts(review: ImportReview): string {
  return review.types.map((t) => `${t.count} ${t.label.toLowerCase()}${t.count === 1 ? '' : 's'}`).join(' · ');
}

export function destinationText(review: ImportReview): string {
  return review.destinations.map((d) => `${d.count} → ${d.fresh ? `${d.name} (new shared vault)` : d.name}`).join(' · ');
}

export function matchLabel(organiser: boolean): string {
  return organiser
    ? ' Keep them as separate vaults: Personal goes to your Private vault; the others become shared vaults (existing ones with the same name are reused)'
    : ' Personal goes to your Private vault; the rest go to the vault below, tagged with their 1Password vault name';
}

export function cancelledText(outcome: ImportOutcome): string {
  return `Import cancelled after ${plural(outcome.saved, ' item', ' items')}. Items already imported are kept; choose Import to continue where it stopped.`;
}
