import { useEffect, useState } from 'react';
import type { CoreClient } from '../../core/client';
import { call } from '../coreCalls';

// The host name of the service's web origin, which the printed kit names. The core knows the
// service's address; until it answers, the page's own host is the best we have.
export function useServiceHost(core: CoreClient | null): string {
  const [host, setHost] = useState(window.location.host);
  useEffect(() => {
    if (!core) return;
    let live = true;
    call(core, 'serviceOrigin', {}).then(
      (r) => {
        try {
          if (live && r?.origin) setHost(new URL(r.origin).host);
        } catch {
          // keep the page's host
        }
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [core]);
  return host;
}
