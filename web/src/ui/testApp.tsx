// Test support: a scripted core transport (answers by command name, records every call) and a
// render of a screen inside the providers an unlocked shell gives it.
import { render } from '@testing-library/react';
import type { ReactElement } from 'react';
import { CoreClient } from '../core/client';
import { CoreError } from '../core/errors';
import type { CoreTransport } from '../core/transports';
import { AppProvider } from './AppContext';
import type { AccountRecord } from './state/account';
import { VaultsProvider } from './data/vaults';
import { ToastProvider } from './toast';

export type Script = Record<string, (args: Record<string, unknown>) => unknown>;

export function scriptedCore(script: Script) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const transport: CoreTransport = {
    kind: 'http',
    invoke: async (command, args) => {
      calls.push({ command, args: args as Record<string, unknown> });
      const f = script[command];
      if (!f) throw new CoreError({ message: `Unknown command: ${command}`, code: 'unknown_command' });
      return f(args as Record<string, unknown>);
    },
    listen: (event, handler) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)?.delete(handler);
    },
  };
  return {
    core: new CoreClient(transport),
    calls,
    named: (command: string) => calls.filter((c) => c.command === command).map((c) => c.args),
    emit: (event: string, payload: unknown) => listeners.get(event)?.forEach((h) => h(payload)),
  };
}

export function vaultsDelta(vaults: { id: string; name: string; kind?: string; perms?: number; isPrimary?: boolean; parentId?: string | null }[]) {
  return () => ({
    version: 1,
    full: true,
    removed: [],
    upserts: vaults.map((v) => ({
      id: v.id,
      value: { kind: 'private', isPrimary: false, description: '', travelSafe: false, perms: 255, parentId: null, keyVersion: 1, revision: 0, ...v },
    })),
  });
}

export function renderInApp(core: CoreClient, ui: ReactElement, me: AccountRecord) {
  const state = { unlocked: true, version: 1, accountId: me.account.id, me, prefs: {}, offline: false, lastSync: 0, pendingChanges: 0 };
  return render(
    <ToastProvider>
      <AppProvider value={{ core, lock: () => {}, state }}>
        <VaultsProvider>{ui}</VaultsProvider>
      </AppProvider>
    </ToastProvider>,
  );
}
