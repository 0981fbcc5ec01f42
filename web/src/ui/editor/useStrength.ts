// The core's strength estimate of a password, re-asked as it changes (the newest answer wins).
import { useEffect, useState } from 'react';
import type { CoreClient } from '../../core/client';
import type { Strength } from '../../core/commands.gen';
import { call } from '../coreCalls';

export function useStrength(core: CoreClient, password: string, enabled = true): Strength | null {
  const [strength, setStrength] = useState<Strength | null>(null);
  useEffect(() => {
    if (!enabled) return;
    let live = true;
    call(core, 'estimateStrength', { password }).then(
      (s) => live && setStrength(s),
      () => live && setStrength(null),
    );
    return () => {
      live = false;
    };
  }, [core, password, enabled]);
  return enabled ? strength : null;
}
