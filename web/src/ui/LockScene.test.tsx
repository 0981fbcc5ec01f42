import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LockScene, sceneEndMs, shackleLayers, type LockSceneMode } from './LockScene';

afterEach(cleanup);

function preferReducedMotion(reduce: boolean) {
  window.matchMedia = ((query: string) => ({
    matches: reduce && query.includes('reduce'),
    media: query,
    addEventListener: () => {},
    removeEventListener: () => {},
  })) as unknown as typeof window.matchMedia;
}

describe('LockScene', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    delete (window as { matchMedia?: unknown }).matchMedia;
  });

  it('unlock swaps to the shell at 2150 ms and is done at 3150 ms', () => {
    preferReducedMotion(false);
    const swap = vi.fn();
    const done = vi.fn();
    render(<LockScene mode="unlock" onSwap={swap} onDone={done} />);
    expect(screen.getByTestId('unlock-scene').getAttribute('aria-hidden')).toBe('true');
    act(() => vi.advanceTimersByTime(2149));
    expect(swap).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(swap).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersByTime(999));
    expect(done).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(done).toHaveBeenCalledTimes(1);
  });

  it('with reduced motion both callbacks fire at once and nothing animates', () => {
    preferReducedMotion(true);
    const swap = vi.fn();
    const done = vi.fn();
    render(<LockScene mode="unlock" onSwap={swap} onDone={done} />);
    act(() => vi.advanceTimersByTime(0));
    expect(swap).toHaveBeenCalledTimes(1);
    expect(done).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('unlock-scene').className).toContain('still');
  });

  // [mode, when the work is done (ms), swap expected at, done expected at]
  it.each<[LockSceneMode, number, number | null, number]>([
    ['unlock', 100, 100, 100 + sceneEndMs],
    ['unlock', 2500, 2150, 2500 + sceneEndMs], // already swapped: not again
    ['unlock', 3000, 2150, 3150], // the timeline's end comes first
    ['lock', 0, null, sceneEndMs],
    ['lock', 1200, null, 1200 + sceneEndMs],
  ])('%s scene whose work is done at %i ms swaps at %s and is done at %i', (mode, finishAt, swapAt, doneAt) => {
    preferReducedMotion(false);
    const swap = vi.fn();
    const done = vi.fn();
    const scene = (finished: boolean) => <LockScene mode={mode} finished={finished} onSwap={swap} onDone={done} />;
    const { rerender } = render(scene(finishAt === 0));
    const swaps: number[] = [];
    const dones: number[] = [];
    for (let t = 0; t <= 3200; t += 50) {
      if (t === finishAt && t > 0) rerender(scene(true));
      act(() => vi.advanceTimersByTime(0));
      if (swap.mock.calls.length > swaps.length) swaps.push(t);
      if (done.mock.calls.length > dones.length) dones.push(t);
      act(() => vi.advanceTimersByTime(50));
    }
    expect(swaps).toEqual(swapAt === null ? [] : [swapAt]);
    expect(dones).toEqual([doneAt]);
    expect(screen.getByTestId(mode === 'lock' ? 'launch-splash' : 'unlock-scene').className).toContain('ending');
  });

  it('stays ended once its work was done, even if told otherwise later', () => {
    preferReducedMotion(false);
    const done = vi.fn();
    const { rerender } = render(<LockScene mode="unlock" finished onSwap={() => {}} onDone={done} />);
    act(() => vi.advanceTimersByTime(100));
    rerender(<LockScene mode="unlock" finished={false} onSwap={() => {}} onDone={done} />);
    act(() => vi.advanceTimersByTime(sceneEndMs - 100));
    expect(done).toHaveBeenCalledTimes(1);
  });

  it('cancels its timers when it goes away early', () => {
    preferReducedMotion(false);
    const done = vi.fn();
    const { unmount } = render(<LockScene mode="lock" onDone={done} />);
    act(() => vi.advanceTimersByTime(3000));
    unmount();
    act(() => vi.advanceTimersByTime(1000));
    expect(done).not.toHaveBeenCalled();
  });

  it('draws the shackle as nine layers, thickest in the middle', () => {
    const layers = shackleLayers();
    expect(layers.map((l) => l.offset)).toEqual([-9.375, -7.03125, -4.6875, -2.34375, 0, 2.34375, 4.6875, 7.03125, 9.375]);
    expect(layers[4].strokeWidth).toBe(7);
    expect(layers[0].strokeWidth).toBe(2 * Math.sqrt(12.25 - 9));
    expect(layers.map((l) => l.colour).filter((c) => c === '#7DD3FC')).toHaveLength(5);
  });
});
