// Whether the administration entry carries its key-work marker: for administrators of an
// organisation, while the core runs key work or reports work waiting.
import { useEffect, useState } from 'react';
import type { CoreClient } from '../../core/client';
import { call } from '../coreCalls';

export function useKeyWorkMarker(core: CoreClient, admin: boolean, version: number): boolean {
  const [waiting, setWaiting] = useState(false);
  const [running, setRunning] = useState(false);
  useEffect(() => {
    if (!admin) return;
    let live = true;
    const read = () =>
      call(core, 'keyWorkWaiting', {}).then(
        (w) => live && setWaiting(w),
        () => live && setWaiting(false),
      );
    void read();
    const stop = core.on('keyWork', (e) => {
      setRunning(!!e?.running);
      if (!e?.running) void read();
    });
    return () => {
      live = false;
      stop();
    };
  }, [core, admin, version]);
  return admin && (waiting || running);
}
