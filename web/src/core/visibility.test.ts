import { describe, expect, it } from 'vitest';
import { CoreClient } from './client';
import type { CoreTransport } from './transports';
import { followVisibility } from './visibility';

describe('visibility', () => {
  it('reports the current state, then every change, until stopped', () => {
    const calls: unknown[] = [];
    const transport: CoreTransport = {
      kind: 'http',
      invoke: async (command, args) => {
        calls.push([command, args]);
        return null;
      },
      listen: () => () => {},
    };
    let state: DocumentVisibilityState = 'visible';
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
    const stop = followVisibility(new CoreClient(transport));
    state = 'hidden';
    document.dispatchEvent(new Event('visibilitychange'));
    stop();
    state = 'visible';
    document.dispatchEvent(new Event('visibilitychange'));
    expect(calls).toEqual([
      ['setVisible', { visible: true }],
      ['setVisible', { visible: false }],
    ]);
  });
});
