import { App } from './App';
import { useCore } from './coreContext';

// The vault application: sign-in and unlock, then the shells.
export function AppRoot() {
  const { core } = useCore();
  return <App core={core} />;
}
