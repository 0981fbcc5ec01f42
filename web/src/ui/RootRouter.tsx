import { SharedItemPage } from '../share/SharedItemPage';
import { AppRoot } from './AppRoot';

// A shared link never sees the vault application: no client, no lock state.
export function RootRouter({ path }: { path: string }) {
  return path.startsWith('/s/') ? <SharedItemPage /> : <AppRoot />;
}
