// The administration entry's marker: shown to administrators while key work runs or waits.
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { scriptedCore } from '../testApp';
import { useKeyWorkMarker } from './keyWorkMarker';

afterEach(cleanup);

describe('key-work marker', () => {
  it('follows the running event and re-reads the waiting work when a run ends', async () => {
    let waiting = false;
    const s = scriptedCore({ keyWorkWaiting: () => waiting });
    const { result } = renderHook(() => useKeyWorkMarker(s.core, true, 1));
    await waitFor(() => expect(s.named('keyWorkWaiting').length).toBe(1));
    expect(result.current).toBe(false);
    act(() => s.emit('keyWork', { running: true }));
    expect(result.current).toBe(true);
    waiting = true;
    act(() => s.emit('keyWork', { running: false }));
    await waitFor(() => expect(s.named('keyWorkWaiting').length).toBe(2));
    await waitFor(() => expect(result.current).toBe(true));
  });

  it('is never shown to someone who is not an administrator', async () => {
    const s = scriptedCore({ keyWorkWaiting: () => true });
    const { result } = renderHook(() => useKeyWorkMarker(s.core, false, 1));
    act(() => s.emit('keyWork', { running: true }));
    expect(result.current).toBe(false);
    expect(s.named('keyWorkWaiting')).toEqual([]);
  });
});
