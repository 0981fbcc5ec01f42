// The way into a sign-in through the service's identity provider, shown only when the service
// has one: the browser goes to the service's start address and comes back to this page with a
// sign-in ticket (or its error) in the address hash.
import { useEffect, useState } from 'react';
import type { CoreClient } from '../../core/client';
import { call } from '../coreCalls';

export function providerStartAddress(startUrl: string, page: Location = window.location): string {
  const back = page.origin + page.pathname;
  return `${startUrl}?return=${encodeURIComponent(back)}`;
}

export function IdpButton({ core, disabled }: { core: CoreClient; disabled: boolean }) {
  const [startUrl, setStartUrl] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    // A service without a provider (or out of reach) simply shows no button.
    call(core, 'identityProvider', {})
      .then((info) => {
        if (live && info?.configured && info.startUrl) setStartUrl(info.startUrl);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [core]);
  if (!startUrl) return null;
  return (
    <div className="idp-start">
      <button
        type="button"
        className="btn wide-btn"
        data-testid="idp-start"
        disabled={disabled}
        onClick={() => window.location.assign(providerStartAddress(startUrl))}
      >
        Sign in with your Zentrovale account
      </button>
    </div>
  );
}
