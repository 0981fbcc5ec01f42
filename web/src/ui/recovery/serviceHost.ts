import { useEffect, useState } from 'react';
import type { CoreClient } from '../../core/client';
import { call } from '../coreCalls';

// The service's web origin (the API base without "/api"), which the printed kit and the release
// notes link name. The core knows the service's address; until it answers, the page's own origin
// is the best we have.
export function useServiceOrigin(core: CoreClient | null): string {
  const [origin, setOrigin] = useState(window.location.origin);
  useEffect(() => {
    if (!core) return;
    let live = true;
    call(core, 'serviceOrigin', {}).then(
      (r) => {
        try {
          if (live && r?.origin) setOrigin(new URL(r.origin).origin);
        } catch {
          // keep the page's origin
        }
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [core]);
  return origin;
}

export function useServiceHost(core: CoreClient | null): string {
  const origin = useServiceOrigin(core);
  try {
    return new URL(origin).host;
  } catch {
    return origin;
  }
}
