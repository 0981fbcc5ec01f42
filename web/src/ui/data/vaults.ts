// The decrypted vault list (names, kinds, rights), kept incrementally from the core's `vaults`
// delta and shared by everything on screen.
import { createContext, createElement, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import { DeltaCache } from '../../core/deltaCache';
import type { VaultInfo } from '../../core/commands.gen';
import { useApp } from '../AppContext';
import { call } from '../coreCalls';
import { has, type PermName } from './perms';

export interface Vaults {
  list: VaultInfo[];
  byId: Map<string, VaultInfo>;
  can: (vaultId: string, name: PermName) => boolean;
  name: (vaultId: string) => string;
}

function makeVaults(entries: Map<string, VaultInfo>): Vaults {
  const byId = new Map(entries);
  return {
    list: [...byId.values()],
    byId,
    can: (id, name) => has(byId.get(id)?.perms, name),
    name: (id) => byId.get(id)?.name ?? 'Vault',
  };
}

const VaultsContext = createContext<Vaults>(makeVaults(new Map()));

export function VaultsProvider({ children }: { children: ReactNode }) {
  const { core, state } = useApp();
  const cache = useRef(new DeltaCache<VaultInfo>());
  const [vaults, setVaults] = useState<Vaults>(() => makeVaults(new Map()));
  useEffect(() => {
    let live = true;
    call(core, 'vaults', { since: cache.current.version }).then(
      (delta) => {
        if (!live) return;
        const changed = delta.full || delta.upserts.length > 0 || delta.removed.length > 0;
        cache.current.apply(delta);
        if (changed) setVaults(makeVaults(cache.current.entries));
      },
      (e) => console.warn('Could not read the vaults:', e),
    );
    return () => {
      live = false;
    };
  }, [core, state.version]);
  return createElement(VaultsContext.Provider, { value: vaults }, children);
}

export function useVaults(): Vaults {
  return useContext(VaultsContext);
}
