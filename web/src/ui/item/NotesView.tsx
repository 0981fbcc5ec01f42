// Item notes drawn from their parsed blocks; text is always rendered as text.
import type { ReactNode } from 'react';
import { parseNotes, type Inline } from './notes';

function renderInline(parts: Inline[]): ReactNode[] {
  return parts.map((p, i) => {
    switch (p.k) {
      case 'text':
        return <span key={i}>{p.text}</span>;
      case 'code':
        return <code key={i}>{p.text}</code>;
      case 'bold':
        return <strong key={i}>{renderInline(p.parts)}</strong>;
      case 'italic':
        return <em key={i}>{renderInline(p.parts)}</em>;
      case 'link':
        return (
          <a key={i} href={p.href} target="_blank" rel="noopener noreferrer">
            {p.label}
          </a>
        );
    }
  });
}

export function NotesView({ notes }: { notes: string }) {
  return (
    <div className="notes">
      {parseNotes(notes).map((b, i) => {
        switch (b.k) {
          case 'list':
            return (
              <ul key={i}>
                {b.items.map((item, j) => (
                  <li key={j}>{renderInline(item)}</li>
                ))}
              </ul>
            );
          case 'heading': {
            const H = (['h3', 'h4', 'h5'] as const)[b.level - 1];
            return <H key={i}>{renderInline(b.parts)}</H>;
          }
          case 'para':
            return <p key={i}>{renderInline(b.parts)}</p>;
          case 'gap':
            return <div key={i} className="notes-gap" />;
        }
      })}
    </div>
  );
}
