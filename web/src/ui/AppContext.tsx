import { createContext, useContext, useEffect, useState, type ReactNode } from 'react';
import type { CoreClient } from '../core/client';
import { call } from './coreCalls';
import type { ClientState } from './state/account';

export type LockFn = (message?: string, quiet?: boolean) => void;

export interface AppContextValue {
  core: CoreClient;
  lock: LockFn;
  // The client's state as last read; re-read on every `changed` event.
  state: ClientState;
}

const AppContext = createContext<AppContextValue | null>(null);

export function AppProvider({ value, children }: { value: AppContextValue; children: ReactNode }) {
  return <AppContext.Provider value={value}>{children}</AppContext.Provider>;
}

export function useApp(): AppContextValue {
  const value = useContext(AppContext);
  if (!value) throw new Error('useApp outside AppProvider');
  return value;
}

// The client's state, read now and again after every change the core announces. A burst of
// changes (an import saves thousands of items) costs at most one read in flight and one after
// it, so the page's reads never queue up ahead of what the person asks for (such as Cancel).
export function useClientState(core: CoreClient, enabled: boolean): ClientState | null {
  const [state, setState] = useState<ClientState | null>(null);
  useEffect(() => {
    if (!enabled) {
      setState(null);
      return;
    }
    let live = true;
    let reading = false;
    let again = false;
    const read = () => {
      if (reading) {
        again = true;
        return;
      }
      reading = true;
      again = false;
      call(core, 'state', {})
        .then(
          (s) => {
            if (live) setState(s);
          },
          (e) => console.warn('Could not read the client state:', e),
        )
        .finally(() => {
          reading = false;
          if (live && again) read();
        });
    };
    read();
    const stop = core.on('changed', read);
    return () => {
      live = false;
      stop();
    };
  }, [core, enabled]);
  return state;
}
