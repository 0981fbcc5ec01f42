import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { connectCore, type CoreClient } from '../core/client';
import { followVisibility } from '../core/visibility';
import { SharedItemPage } from '../share/SharedItemPage';
import { RootRouter } from './RootRouter';
import { CoreProvider } from './coreContext';
import { ToastProvider } from './toast';

// Starts the native core connection (the core does its own crypto start-up) and renders the root
// router, or only the fallback when no core can be reached. A share link (/s/…) opens in any
// browser: its page needs no core, so it is routed before one is looked for.
export async function boot(element: HTMLElement, connect: () => CoreClient | null = connectCore): Promise<void> {
  const root = createRoot(element);
  // Outside StrictMode: its doubled effects would open the link twice, spending two of its views.
  if (window.location.pathname.startsWith('/s/')) {
    root.render(<SharedItemPage />);
    return;
  }
  const core = connect();
  let version: string | null = null;
  if (core) {
    try {
      version = (await core.invoke('version', {})).version;
    } catch (e) {
      console.warn('The core did not start:', e);
    }
  }
  if (!core || version === null) {
    root.render(<Fallback />);
    return;
  }
  followVisibility(core);
  root.render(
    <StrictMode>
      <CoreProvider core={core} version={version}>
        <ToastProvider>
          <RootRouter path={window.location.pathname} />
        </ToastProvider>
      </CoreProvider>
    </StrictMode>,
  );
}

export function Fallback() {
  return (
    <main className="fallback">
      <h1>This browser can’t run Zentrovale Vault</h1>
      <p>Open it in a current version of Chrome, Edge, Firefox or Safari.</p>
    </main>
  );
}
