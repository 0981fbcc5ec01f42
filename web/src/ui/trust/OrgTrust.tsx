// The organisation's fingerprint (its owner's keys as this device pinned them) and the trust
// warnings. Members compare the fingerprint with the owner's admin console once; after that the
// service cannot swap the keys their vaults are shared with.
import type { TrustState, TrustWarning } from '../../core/commands.gen';
import { useApp } from '../AppContext';
import { useBusyAction } from '../actions';
import { Spinner } from '../components/bits';
import { call } from '../coreCalls';
import { useCoreRead } from '../data/useCoreRead';

export function compareText(ownerName: string): string {
  return `Ask ${ownerName || 'the owner'} to read the fingerprint in their admin console. If it’s the same, your vaults are safe from anyone who runs the service.`;
}

// The fingerprint card. `asOwner`: the owner's own view, for reading it out to people who join.
export function OrgFingerprintCard({ trust, asOwner = false }: { trust: TrustState | undefined; asOwner?: boolean }) {
  if (!trust?.root) return null;
  return (
    <div className="card padded" data-testid="org-fingerprint-card">
      <h3>Your organisation’s fingerprint</h3>
      <p className="mono fingerprint" data-testid="org-fingerprint">
        {trust.root.fingerprint}
      </p>
      <p className="muted">
        {asOwner
          ? 'People who join see this fingerprint. Read it to them when they ask, so they know their vaults are shared with you and not with someone who runs the service.'
          : compareText(trust.root.name)}
      </p>
    </div>
  );
}

// One banner per warning; a changed root can be accepted once the person compared it.
export function TrustWarnings({ trust, only }: { trust: TrustState | undefined; only?: TrustWarning['kind'][] }) {
  const { core } = useApp();
  const [busy, act] = useBusyAction();
  const shown = (trust?.warnings ?? []).filter((w) => !only || only.includes(w.kind));
  if (shown.length === 0) return null;
  return (
    <>
      {shown.map((w) => (
        <div key={`${w.kind}:${w.accountId}`} className="banner trust-warning" role="alert" data-testid="trust-warning">
          {w.message}
          {w.kind === 'root' && (
            <button type="button" className="btn small" disabled={busy} onClick={() => act(() => call(core, 'acceptOrganisationRoot', {}))}>
              {busy ? <Spinner /> : 'We compared it'}
            </button>
          )}
        </div>
      ))}
    </>
  );
}

// The state the cards read, following every change of the client.
export function useTrust(): TrustState | undefined {
  return useCoreRead('trustState', {}).value;
}
