// Browser filling in the app: the prompt a browser extension's pairing request raises ("Allow
// {browser} to fill from your vault?", with the code the extension shows), and Settings › Apps'
// list of paired browsers with "Remove". A build without the extension channel (the web vault)
// answers neither command, and both stay silent there.
import { useCallback, useEffect, useState } from 'react';
import type { CoreCommands } from '../../core/commands.gen';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { ModalDialog } from '../components/ModalDialog';
import { call } from '../coreCalls';
import { formatDate } from '../dates';

type Pairings = CoreCommands['browserPairings']['result'];
type Waiting = Pairings['waiting'][number];

export function BrowserPairingPrompt() {
  const { core } = useApp();
  const run = useRunAction();
  const [asking, setAsking] = useState<Waiting | null>(null);

  useEffect(() => {
    let live = true;
    void call(core, 'browserPairings', {})
      .then((p) => live && p.waiting.length > 0 && setAsking((now) => now ?? p.waiting[0]))
      .catch(() => undefined);
    const stop = core.on('browserPairingRequest', (request) => setAsking(request));
    return () => {
      live = false;
      stop();
    };
  }, [core]);

  if (!asking) return null;
  const answer = (allow: boolean) => {
    setAsking(null);
    void run(() => call(core, 'answerBrowserPairing', { pairingId: asking.pairingId, allow }));
  };
  const title = `Allow ${asking.browser} to fill from your vault?`;
  return (
    <ModalDialog label={title} onClose={() => answer(false)}>
      <h2>{title}</h2>
      <p>
        Allow it only if {asking.browser} shows this code too: <strong className="mono" data-testid="pairing-code">{asking.code}</strong>
      </p>
      <p className="small muted">The browser can then fill and save logins while the vault is unlocked. You can remove it in Settings › Apps.</p>
      <div className="modal-foot">
        <button type="button" className="btn" onClick={() => answer(false)}>
          Deny
        </button>
        <button type="button" className="btn primary" autoFocus onClick={() => answer(true)}>
          Allow
        </button>
      </div>
    </ModalDialog>
  );
}

export function BrowsersCard() {
  const { core } = useApp();
  const run = useRunAction();
  const [paired, setPaired] = useState<Pairings['paired'] | null>(null);
  const load = useCallback(() => {
    void call(core, 'browserPairings', {})
      .then((p) => setPaired(p.paired))
      .catch(() => setPaired(null));
  }, [core]);
  useEffect(() => {
    load();
    return core.on('browserPairingsChanged', load);
  }, [core, load]);
  if (paired === null) return null;
  return (
    <div className="card padded" data-testid="paired-browsers">
      <h3>Browsers</h3>
      {paired.length === 0 ? (
        <p className="muted">No browser is paired. Install the Zentrovale Vault extension and click a sign-in field to pair it.</p>
      ) : (
        paired.map((p) => (
          <div key={p.id} className="device-row" data-testid="paired-browser">
            <div>
              <strong>{p.browser}</strong>
              <div className="small muted">Paired {formatDate(p.created)}</div>
            </div>
            <button
              type="button"
              className="btn sm danger"
              onClick={() => void run(() => call(core, 'removeBrowserPairing', { id: p.id }))}
            >
              Remove
            </button>
          </div>
        ))
      )}
    </div>
  );
}
