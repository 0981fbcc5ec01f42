import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { CoreClient } from '../core/client';
import { AppProvider, useClientState, type LockFn } from './AppContext';
import { AuthScreen, readAccounts } from './auth/AuthScreen';
import { UpdatePrompt } from './components/UpdatePrompt';
import { BrowserPairingPrompt } from './settings/BrowsersCard';
import { SshAgentPrompt } from './ssh/SshAgentPrompt';
import { call } from './coreCalls';
import { LockScene } from './LockScene';
import { useServiceOrigin } from './recovery/serviceHost';
import { narrowQuery, prefersReducedMotion, useMediaQuery } from './motion';
import { NarrowShell } from './shell/NarrowShell';
import { sessionLostMessage } from './shell/services';
import { WideShell } from './shell/WideShell';
import { useToast } from './toast';

// The application: the launch scene, the sign-in screens while signed out or locked, and the
// wide or narrow shell while unlocked. A lock asks the core to drop its client (it builds a fresh
// one) and rebuilds the sign-in screen from scratch.
export function App({ core }: { core: CoreClient }) {
  const toast = useToast();
  const [unlocked, setUnlocked] = useState(false);
  const [recoveryKitKey, setRecoveryKitKey] = useState<string | null>(null);
  // With reduced motion there is no scene at all: it would only be a still picture in the way.
  const [still] = useState(prefersReducedMotion);
  const [launchSplash, setLaunchSplash] = useState(!still);
  const [unlockScene, setUnlockScene] = useState(false);
  const [quiet, setQuiet] = useState(false);
  const [generation, setGeneration] = useState(0);
  const narrow = useMediaQuery(narrowQuery);
  const serviceOrigin = useServiceOrigin(core);
  const unlockedRef = useRef(false);
  unlockedRef.current = unlocked;
  // The launch scene covers the sign-in screen until it knows which form to show: the remembered
  // accounts (asked after the screen's own read, so the answer comes with or after it).
  const [accountsRead, setAccountsRead] = useState(false);
  useEffect(() => {
    if (!launchSplash) return;
    let live = true;
    void readAccounts(core).then(() => live && setAccountsRead(true));
    return () => {
      live = false;
    };
  }, [core, launchSplash]);

  const lock = useCallback<LockFn>(
    (message, isQuiet = false) => {
      setQuiet(isQuiet);
      call(core, 'lock', {}).catch((e) => console.warn('Lock failed in the core:', e));
      setUnlocked(false);
      setUnlockScene(false);
      setRecoveryKitKey(null);
      setGeneration((g) => g + 1);
      if (message) toast(message);
    },
    [core, toast],
  );

  // The core reports a session the service ended and could not renew.
  useEffect(
    () =>
      core.transport.listen('sessionLost', () => {
        if (unlockedRef.current) lock(sessionLostMessage, true);
      }),
    [core, lock],
  );

  // Read during the unlock scene too: the scene ends as soon as the shell has its state.
  const state = useClientState(core, unlocked || unlockScene);
  const shellReady = !!(state?.unlocked && state.me);
  // A client that stopped being unlocked without our lock lost its session.
  useEffect(() => {
    if (unlocked && state && !state.unlocked) lock(sessionLostMessage, true);
  }, [unlocked, state, lock]);

  const onSignedIn = useCallback(
    (accountKey?: string) => {
      setRecoveryKitKey(accountKey ?? null);
      if (still) setUnlocked(true);
      else setUnlockScene(true);
    },
    [still],
  );

  const appValue = useMemo(() => (state ? { core, lock, state } : null), [core, lock, state]);
  const closeKit = useCallback(() => setRecoveryKitKey(null), []);

  return (
    <>
      {launchSplash ? (
        <LockScene mode="lock" finished={accountsRead} onDone={() => setLaunchSplash(false)} />
      ) : unlockScene ? (
        <LockScene mode="unlock" finished={shellReady} onSwap={() => setUnlocked(true)} onDone={() => setUnlockScene(false)} />
      ) : null}
      <UpdatePrompt origin={serviceOrigin} />
      {unlocked ? (
        appValue && appValue.state.unlocked && appValue.state.me ? (
          <AppProvider value={appValue}>
            <BrowserPairingPrompt />
            <SshAgentPrompt />
            {narrow ? (
              <NarrowShell recoveryKitKey={recoveryKitKey} onKitDone={closeKit} />
            ) : (
              <WideShell recoveryKitKey={recoveryKitKey} onKitDone={closeKit} />
            )}
          </AppProvider>
        ) : null
      ) : (
        <AuthScreen key={generation} core={core} ready={!launchSplash} quiet={quiet} onSignedIn={onSignedIn} />
      )}
    </>
  );
}
