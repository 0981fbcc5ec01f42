import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearSuffix, copyToClipboard, setClipboardClearSeconds } from './clipboard';

// The system clipboard is a platform boundary: a fake that holds one text.
function fakeClipboard(options: { readable?: boolean } = {}) {
  const board = {
    text: '',
    writes: [] as string[],
    writeText: vi.fn(async (t: string) => {
      board.text = t;
      board.writes.push(t);
    }),
    readText: vi.fn(async () => {
      if (options.readable === false) throw new Error('denied');
      return board.text;
    }),
  };
  Object.defineProperty(navigator, 'clipboard', { value: board, configurable: true });
  return board;
}

describe('copying with automatic clearing', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    setClipboardClearSeconds(90);
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('clears after the policy delay when the clipboard still holds the copy', async () => {
    const board = fakeClipboard();
    setClipboardClearSeconds(30);
    expect(await copyToClipboard('s3cret')).toBe(' · clears in 30s');
    await vi.advanceTimersByTimeAsync(29_000);
    expect(board.text).toBe('s3cret');
    await vi.advanceTimersByTimeAsync(1_000);
    expect(board.text).toBe('');
  });

  it('leaves alone what the user copied since', async () => {
    const board = fakeClipboard();
    await copyToClipboard('s3cret');
    board.text = 'a recipe'; // copied in another program
    await vi.advanceTimersByTimeAsync(90_000);
    expect(board.text).toBe('a recipe');
    expect(board.writes).toEqual(['s3cret']);
  });

  it('clears anyway when the clipboard cannot be read', async () => {
    const board = fakeClipboard({ readable: false });
    await copyToClipboard('s3cret');
    await vi.advanceTimersByTimeAsync(90_000);
    expect(board.text).toBe('');
  });

  it('never clears with a delay of 0, from the policy or from the caller, and says nothing about it', async () => {
    const board = fakeClipboard();
    setClipboardClearSeconds(0);
    expect(clearSuffix()).toBe('');
    expect(await copyToClipboard('policy')).toBe('');
    await vi.advanceTimersByTimeAsync(3_600_000);
    expect(board.text).toBe('policy');

    setClipboardClearSeconds(90);
    expect(await copyToClipboard('share link', 0)).toBe('');
    await vi.advanceTimersByTimeAsync(3_600_000);
    expect(board.text).toBe('share link');
  });

  it('keeps one pending clear: a later copy replaces the earlier one', async () => {
    const board = fakeClipboard();
    await copyToClipboard('first', 10);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(await copyToClipboard('second', 60)).toBe(' · clears in 60s');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(board.text).toBe('second');
    await vi.advanceTimersByTimeAsync(50_000);
    expect(board.text).toBe('');
  });

  it('a later copy that never clears cancels the earlier clear', async () => {
    const board = fakeClipboard();
    await copyToClipboard('first', 10);
    await copyToClipboard('first', 0);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(board.text).toBe('first');
  });

  it.each([
    [45, ' · clears in 45s'],
    [0, ''],
    [12.7, ' · clears in 12s'],
    [-5, ' · clears in 90s'],
    ['30', ' · clears in 90s'],
    [undefined, ' · clears in 90s'],
  ])('reads the policy value %j', (value, suffix) => {
    setClipboardClearSeconds(value);
    expect(clearSuffix()).toBe(suffix);
  });
});
