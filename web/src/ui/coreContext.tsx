import { createContext, useContext, type ReactNode } from 'react';
import type { CoreClient } from '../core/client';

interface CoreContextValue {
  core: CoreClient;
  coreVersion: string;
}

const CoreContext = createContext<CoreContextValue | null>(null);

export function CoreProvider({ core, version, children }: { core: CoreClient; version: string; children: ReactNode }) {
  return <CoreContext.Provider value={{ core, coreVersion: version }}>{children}</CoreContext.Provider>;
}

export function useCore(): CoreContextValue {
  const value = useContext(CoreContext);
  if (!value) throw new Error('useCore outside CoreProvider');
  return value;
}
