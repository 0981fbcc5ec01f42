import type { CoreClient } from './client';

// The client polls every 1.5 s while the window is visible and every 30 s while hidden, with an
// immediate poll on becoming visible; the page tells the core which it is.
export function followVisibility(core: CoreClient, doc: Document = document): () => void {
  const send = () => {
    core.invoke('setVisible', { visible: doc.visibilityState !== 'hidden' }).catch(() => {});
  };
  send();
  doc.addEventListener('visibilitychange', send);
  return () => doc.removeEventListener('visibilitychange', send);
}
