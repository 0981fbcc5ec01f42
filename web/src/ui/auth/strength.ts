import type { CoreClient } from '../../core/client';
import { call } from '../coreCalls';

// The strength level (0-4) the core's estimate gives a password.
export function strengthLevel(core: CoreClient, password: string): () => Promise<number> {
  return async () => (await call(core, 'estimateStrength', { password })).lvl;
}
