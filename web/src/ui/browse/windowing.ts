// Which rows of a long list of equal-height rows need to exist in the page: the ones in view plus
// a few either side, so 50,000 items cost as much to draw as twenty.
export interface RowWindow {
  start: number; // first row drawn
  end: number; // one past the last row drawn
}

export function visibleRows(scrollTop: number, viewHeight: number, rowHeight: number, count: number, overscan = 6): RowWindow {
  if (count <= 0 || rowHeight <= 0) return { start: 0, end: 0 };
  const first = Math.floor(Math.max(0, scrollTop) / rowHeight);
  const shown = Math.ceil(Math.max(0, viewHeight) / rowHeight) + 1;
  const start = Math.max(0, Math.min(count - 1, first) - overscan);
  const end = Math.min(count, first + shown + overscan);
  return { start, end: Math.max(start, end) };
}

// The window to fetch: whole pages around the rows in view, so small scrolls reuse what is held.
export function pageSpan(win: RowWindow, pageSize: number): { offset: number; limit: number } {
  if (win.end <= win.start) return { offset: 0, limit: pageSize };
  const offset = Math.floor(win.start / pageSize) * pageSize;
  const last = Math.ceil(win.end / pageSize) * pageSize;
  return { offset, limit: last - offset };
}
