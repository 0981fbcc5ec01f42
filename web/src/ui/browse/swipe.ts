// The swipe-to-copy gesture of narrow item rows as pure steps: a press starts tracking, the first
// move past 8 px fixes the direction, a horizontal drag moves the row between closed (0) and open
// (minus the action strip), and the release snaps to whichever is nearer.
export const swipeSlop = 8;
export const swipeActionWidth = 76;

export interface SwipeTrack {
  startX: number;
  startY: number;
  base: number; // the row's offset when the press began (0 closed, -strip open)
  dir: 'none' | 'h' | 'v';
  offset: number;
}

// Touch, pen, or the main mouse button start tracking; other buttons do not.
export function startsSwipe(pointerType: string, button: number): boolean {
  return pointerType === 'touch' || pointerType === 'pen' || button === 0;
}

export function startSwipe(x: number, y: number, base: number): SwipeTrack {
  return { startX: x, startY: y, base, dir: 'none', offset: base };
}

export function moveSwipe(t: SwipeTrack, x: number, y: number, strip: number): SwipeTrack {
  const dx = x - t.startX;
  const dy = y - t.startY;
  let dir = t.dir;
  if (dir === 'none' && Math.hypot(dx, dy) > swipeSlop) dir = Math.abs(dx) > Math.abs(dy) ? 'h' : 'v';
  if (dir !== 'h') return { ...t, dir };
  return { ...t, dir, offset: Math.max(-strip, Math.min(0, t.base + dx)) };
}

// Where the row rests after release (or a cancelled pointer), and whether it was a swipe (the
// click that follows a swipe is swallowed).
export function endSwipe(t: SwipeTrack, strip: number): { offset: number; swiped: boolean } {
  if (t.dir !== 'h') return { offset: t.base, swiped: false };
  return { offset: t.offset < -strip / 2 ? -strip : 0, swiped: true };
}
