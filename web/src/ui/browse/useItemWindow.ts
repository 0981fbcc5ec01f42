// The rows of a filtered item list that are in view, asked from the core a page at a time. A new
// query or a new client version asks again only for the pages in view; the whole result never
// crosses the bridge.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { useApp } from '../AppContext';
import { call, type ItemList, type ItemListArgs, type ItemRow } from '../coreCalls';
import { pageSpan, visibleRows, type RowWindow } from './windowing';

export const listPageSize = 100;

export interface ItemWindow {
  key: string;
  label: string;
  total: number;
  kinds: ItemList['kinds'];
  offset: number;
  rows: ItemRow[];
  loaded: boolean;
}

const empty: ItemWindow = { key: '', label: '', total: 0, kinds: [], offset: 0, rows: [], loaded: false };

// Follows the scroll position of `scroller`; rows start `top` pixels into its content.
export function useRowWindow(scroller: RefObject<HTMLElement | null>, rowHeight: number, count: number, top: () => number): RowWindow {
  const [win, setWin] = useState<RowWindow>(() => visibleRows(0, 900, rowHeight, count));
  const measure = useCallback(() => {
    const el = scroller.current;
    const view = el ? el.clientHeight || window.innerHeight : window.innerHeight;
    const scrolled = el ? el.scrollTop - top() : 0;
    const next = visibleRows(scrolled, view, rowHeight, count);
    setWin((w) => (w.start === next.start && w.end === next.end ? w : next));
  }, [scroller, rowHeight, count, top]);
  useEffect(() => {
    measure();
    const el = scroller.current;
    el?.addEventListener('scroll', measure, { passive: true });
    window.addEventListener('resize', measure);
    return () => {
      el?.removeEventListener('scroll', measure);
      window.removeEventListener('resize', measure);
    };
  }, [measure, scroller]);
  return win;
}

export function useItemWindow(query: ItemListArgs | null, win: RowWindow): ItemWindow {
  const { core, state } = useApp();
  const key = query ? JSON.stringify(query) : '';
  const [held, setHeld] = useState<ItemWindow & { version: number }>({ ...empty, version: -1 });
  const asked = useRef(0);
  const span = pageSpan(win, listPageSize);
  const covered =
    held.key === key && held.version === state.version && held.offset <= span.offset && held.offset + held.rows.length >= Math.min(held.total, span.offset + span.limit);

  useEffect(() => {
    if (!query || covered) return;
    const ticket = ++asked.current;
    const version = state.version;
    call(core, 'itemList', { ...query, offset: span.offset, limit: span.limit }).then(
      (list) => {
        if (ticket !== asked.current) return;
        setHeld({ key, version, label: list.label, total: list.total, kinds: list.kinds, offset: list.offset, rows: list.rows, loaded: true });
      },
      (e) => {
        if (ticket === asked.current) console.warn('Could not read the item list:', e);
      },
    );
    // `query` is represented by `key`
  }, [core, key, covered, span.offset, span.limit, state.version]);

  // While a new query is on its way the old rows stay (no flash of an empty list).
  return held;
}

export function rowAt(w: ItemWindow, i: number): ItemRow | undefined {
  return i >= w.offset && i < w.offset + w.rows.length ? w.rows[i - w.offset] : undefined;
}
