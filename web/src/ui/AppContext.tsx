import { createContext, useContext, useEffect, useState, type ReactNode } from 'react';
import type { CoreClient } from '../core/client';
import { call, type ClientState } from './coreCalls';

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

// The client's state, read now and again after every change the core announces. Reads that
// finish out of order never replace a newer answer.
export function useClientState(core: CoreClient, enabled: boolean): ClientState | null {
  const [state, setState] = useState<ClientState | null>(null);
  useEffect(() => {
    if (!enabled) {
      setState(null);
      return;
    }
    let live = true;
    let newest = -1;
    let asked = 0;
    const read = () => {
      const ticket = ++asked;
      call(core, 'state', {}).then(
        (s) => {
          if (!live || ticket < newest) return;
          newest = ticket;
          setState(s);
        },
        (e) => console.warn('Could not read the client state:', e),
      );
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
