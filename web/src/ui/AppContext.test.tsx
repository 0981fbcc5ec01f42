// The client state hook against a scripted core: bursts of change notices are coalesced.
import { act, renderHook, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useClientState } from './AppContext';
import { scriptedCore } from './testApp';

describe('useClientState', () => {
  it('reads once more after a burst of changes, not once per change, and ends on the newest state', async () => {
    let version = 1;
    const pending: (() => void)[] = [];
    const { core, named, emit } = scriptedCore({
      state: () => {
        const answer = { unlocked: true, version };
        return new Promise((resolve) => pending.push(() => resolve(answer)));
      },
    });
    const { result } = renderHook(() => useClientState(core, true));
    await waitFor(() => expect(named('state')).toHaveLength(1));
    // An import saves items while the first read is still out.
    for (let i = 0; i < 200; i++) {
      version += 1;
      emit('changed', { version });
    }
    expect(named('state')).toHaveLength(1);
    await act(async () => pending.shift()!());
    await waitFor(() => expect(named('state')).toHaveLength(2));
    await act(async () => pending.shift()!());
    await waitFor(() => expect(result.current?.version).toBe(201));
    expect(named('state')).toHaveLength(2);
  });
});
