import { useEffect } from 'react';
import { useCore } from './coreContext';
import { useToast } from './toast';
import { VersionLabel } from './VersionLabel';

// The signed-out frame. Sign-in, unlock and the vault screens plug in here.
export function AppRoot() {
  const { coreVersion } = useCore();
  const toast = useToast();

  useEffect(() => {
    const onStatus = (e: Event) => toast(String((e as CustomEvent).detail));
    window.addEventListener('zqr-update-status', onStatus);
    return () => window.removeEventListener('zqr-update-status', onStatus);
  }, [toast]);

  return (
    <main className="signed-out">
      <section className="signed-out-card" aria-labelledby="signed-out-title">
        <h1 id="signed-out-title">Zentrovale Vault</h1>
        <p>You’re signed out. Sign-in arrives in the next build of this app.</p>
        <p className="muted" data-testid="core-version">
          Core {coreVersion}
        </p>
        <VersionLabel />
      </section>
    </main>
  );
}
