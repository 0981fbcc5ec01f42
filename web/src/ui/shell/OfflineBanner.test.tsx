import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { OfflineBanner } from './OfflineBanner';

afterEach(cleanup);

const base = { unlocked: true, version: 1, accountId: 'a', me: null, prefs: {}, lastSync: 0 };

describe('OfflineBanner', () => {
  it.each([
    [{ offline: false, pendingChanges: 0 }, null],
    [{ offline: true, lastSync: 0, pendingChanges: 0 }, 'Offline'],
    [{ offline: true, lastSync: Date.now(), pendingChanges: 2 }, '2 changes waiting to be sent.'],
    [{ offline: false, pendingChanges: 1 }, '1 change waiting to be sent.'],
  ])('shows %o as %s', (state, text) => {
    render(<OfflineBanner state={{ ...base, ...state }} />);
    if (text === null) expect(screen.queryByTestId('offline-banner')).toBeNull();
    else expect(screen.getByTestId('offline-banner').textContent).toContain(text);
  });
});
