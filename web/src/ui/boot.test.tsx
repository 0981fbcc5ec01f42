import { act, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { CoreClient } from '../core/client';
import type { CoreTransport } from '../core/transports';
import { boot } from './boot';
import { versionText } from './VersionLabel';

function coreAnswering(version: (() => Promise<unknown>) | null): () => CoreClient | null {
  if (!version) return () => null;
  const transport: CoreTransport = { kind: 'http', invoke: () => version(), listen: () => () => {} };
  return () => new CoreClient(transport);
}

async function bootAt(path: string, connect: () => CoreClient | null) {
  window.history.replaceState(null, '', path);
  const el = document.createElement('div');
  document.body.appendChild(el);
  await act(async () => {
    await boot(el, connect);
  });
}

afterEach(() => {
  document.body.innerHTML = '';
  window.history.replaceState(null, '', '/');
});

describe('boot', () => {
  it('shows the signed-out frame with the core’s version when the core answers', async () => {
    await bootAt('/', coreAnswering(async () => ({ product: 'Zentrovale Vault', version: '0.1.0' })));
    expect(screen.getByTestId('core-version').textContent).toBe('Core 0.1.0');
    expect(screen.getByTestId('version').textContent).toBe('Build test');
    expect(document.getElementById('toast')?.getAttribute('aria-live')).toBe('polite');
  });

  it.each([
    ['no core to reach', null],
    ['a core that fails to start', async () => Promise.reject(new Error('no'))],
  ])('shows only the fallback with %s', async (_label, version) => {
    await bootAt('/', coreAnswering(version));
    expect(screen.getByRole('heading').textContent).toBe('This browser can’t run Zentrovale Vault');
    expect(screen.getByText('Open it in a current version of Chrome, Edge, Firefox or Safari.')).toBeTruthy();
    expect(screen.queryByTestId('version')).toBeNull();
  });

  it('opens a share link in a browser with no core, and a link without its secret asks the service nothing', async () => {
    const asked: unknown[] = [];
    const realFetch = globalThis.fetch;
    globalThis.fetch = ((...args: unknown[]) => (asked.push(args), Promise.reject(new Error('offline')))) as typeof fetch;
    try {
      await bootAt('/s/0190c6a2-aaaa-7bbb-8ccc-000000000001', coreAnswering(null));
    } finally {
      globalThis.fetch = realFetch;
    }
    expect(screen.getByRole('heading').textContent).toBe('This link is incomplete');
    expect(document.title).toBe('Shared item · Zentrovale Vault');
    expect(asked).toEqual([]);
  });

  it('routes /s/ paths to the shared-item page and nothing else', async () => {
    await bootAt('/s/abc#secret', coreAnswering(async () => ({ product: 'Zentrovale Vault', version: '0.1.0' })));
    expect(screen.getByTestId('shared-item-page')).toBeTruthy();
    expect(screen.queryByTestId('core-version')).toBeNull();
  });

  it('labels the version with the host’s app version when there is one', () => {
    expect(versionText('0.1.77', 'abc123')).toBe('Version 0.1.77 · build abc123');
    expect(versionText(null, 'abc123')).toBe('Build abc123');
  });
});
