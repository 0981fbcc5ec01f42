// Pieces of the narrow screens: foldable groups, plain rows, letter tiles, and the screen's
// scroll container for windowed lists.
import { createContext, useContext, useState, type ReactNode, type RefObject } from 'react';
import { readStringList, uiKeys, writeList } from '../storage';

export const ScreenScroller = createContext<RefObject<HTMLDivElement | null> | null>(null);
export const useScreenScroller = () => useContext(ScreenScroller);

export function Group({ title, fold, action, card = true, children }: { title?: string; fold?: string; action?: ReactNode; card?: boolean; children: ReactNode }) {
  const [folded, setFolded] = useState(() => (fold ? readStringList(uiKeys.mobileFolded).includes(`m-${fold}`) : false));
  const toggle = () => {
    const id = `m-${fold}`;
    const list = readStringList(uiKeys.mobileFolded).filter((x) => x !== id);
    if (!folded) list.push(id);
    writeList(uiKeys.mobileFolded, list);
    setFolded(!folded);
  };
  return (
    <section className="m-group">
      {(title || action) && (
        <div className="m-group-head">
          {fold ? (
            <button type="button" className="m-group-title" data-testid={`m-sec-${fold}`} aria-expanded={!folded} onClick={toggle}>
              {title} <span aria-hidden="true">{folded ? '▸' : '▾'}</span>
            </button>
          ) : (
            <h2 className="m-group-title">{title}</h2>
          )}
          {action}
        </div>
      )}
      {!folded && <div className={card ? 'm-card' : 'm-plain'}>{children}</div>}
    </section>
  );
}

interface MRowProps {
  icon: ReactNode;
  title: ReactNode;
  second?: ReactNode;
  count?: number;
  testId?: string;
  onClick: () => void;
}

export function MRow({ icon, title, second, count, testId, onClick }: MRowProps) {
  return (
    <button type="button" className="m-row" data-testid={testId} onClick={onClick}>
      {icon}
      <span className="row-text">
        <span className="row-title">{title}</span>
        {second !== undefined && second !== '' && <span className="row-sub">{second}</span>}
      </span>
      {count !== undefined && <span className="count">{count.toLocaleString()}</span>}
      <span className="chev" aria-hidden="true">
        ›
      </span>
    </button>
  );
}

export function letterOf(name: string): string {
  const c = Array.from(name.trim())[0];
  return c ? c.toUpperCase() : '?';
}

export function LetterTile({ name, shared }: { name: string; shared: boolean }) {
  return (
    <span className="ico" style={{ background: shared ? 'var(--teal)' : '#52677D' }} aria-hidden="true">
      {letterOf(name)}
    </span>
  );
}

// The first case-insensitive occurrence of the search in the title, marked.
export function highlightParts(title: string, search: string): [string, string, string] | null {
  const q = search.trim().toLowerCase();
  if (!q) return null;
  const at = title.toLowerCase().indexOf(q);
  if (at < 0) return null;
  return [title.slice(0, at), title.slice(at, at + q.length), title.slice(at + q.length)];
}

export function Highlighted({ title, search }: { title: string; search: string }) {
  const parts = highlightParts(title, search);
  if (!parts) return <>{title}</>;
  return (
    <>
      {parts[0]}
      <mark>{parts[1]}</mark>
      {parts[2]}
    </>
  );
}
