// The shell's "Offline" state: the vaults were opened from this device's encrypted copy because
// the service could not be reached (the client signs in again by itself once it answers), and
// how many item changes made meanwhile wait to be sent.
import type { ClientState } from '../state/account';

export function offlineText(lastSync: number | undefined, now = Date.now()): string {
  if (!lastSync) return 'Offline';
  const when = new Date(lastSync);
  const sameDay = new Date(now).toDateString() === when.toDateString();
  const time = when.toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });
  const at = sameDay ? time : `${when.toLocaleDateString(undefined, { day: 'numeric', month: 'short' })} ${time}`;
  return `Offline · Last synced ${at}`;
}

export function waitingText(count: number): string {
  return count === 1 ? '1 change waiting to be sent.' : `${count} changes waiting to be sent.`;
}

export function OfflineBanner({ state }: { state: ClientState }) {
  const waiting = state.pendingChanges ?? 0;
  if (!state.offline && waiting === 0) return null;
  return (
    <div className="banner" role="status" data-testid="offline-banner">
      {state.offline && (
        <>
          <strong>{offlineText(state.lastSync)}</strong> Sharing, team changes and other things that need the service
          wait until it can be reached.{' '}
        </>
      )}
      {waiting > 0 && <span data-testid="offline-waiting">{waitingText(waiting)}</span>}
    </div>
  );
}
