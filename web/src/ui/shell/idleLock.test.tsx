import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { autoLockMinutes, useIdleLock } from './services';

afterEach(cleanup);

function Idle({ minutes, lock }: { minutes: number; lock: (m?: string, q?: boolean) => void }) {
  useIdleLock(minutes, lock);
  return null;
}

describe('idle auto-lock', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('locks quietly at the first check after the allowed idle time, and not before', () => {
    const lock = vi.fn();
    render(<Idle minutes={2} lock={lock} />);
    act(() => vi.advanceTimersByTime(120000)); // exactly two minutes: not more than the limit
    expect(lock).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(15000));
    expect(lock).toHaveBeenCalledWith('Locked after 2 minutes of inactivity.', true);
  });

  it.each(['mousemove', 'keydown', 'mousedown', 'touchstart', 'scroll'])('%s counts as activity', (name) => {
    const lock = vi.fn();
    render(<Idle minutes={1} lock={lock} />);
    act(() => vi.advanceTimersByTime(45000));
    fireEvent(window, new Event(name));
    act(() => vi.advanceTimersByTime(45000));
    expect(lock).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(30000));
    expect(lock).toHaveBeenCalledTimes(1);
  });

  it('stops checking when the shell goes away', () => {
    const lock = vi.fn();
    const { unmount } = render(<Idle minutes={1} lock={lock} />);
    unmount();
    act(() => vi.advanceTimersByTime(600000));
    expect(lock).not.toHaveBeenCalled();
  });

  it.each([
    [{ account: { id: 'a', email: '', name: '' }, team: { policies: { autoLockMin: 3 } } }, 3],
    [{ account: { id: 'a', email: '', name: '' }, team: { policies: {} } }, 10],
    [{ account: { id: 'a', email: '', name: '' }, team: null }, 10],
    [{ account: { id: 'a', email: '', name: '' }, team: { policies: { autoLockMin: 'soon' } } }, 10],
    [null, 10],
  ])('reads the policy %#', (me, minutes) => {
    expect(autoLockMinutes(me as never)).toBe(minutes);
  });
});
