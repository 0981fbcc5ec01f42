// The SSH agent's question before each signature: "Allow {program} to use “{title}” for {host}?",
// answered once, for the rest of the unlocked session, or not at all. Requests queue while one is
// shown; one answered elsewhere (or refused at lock) leaves the queue. The web vault has no agent and
// answers neither command, so nothing shows there.
import { useEffect, useState } from 'react';
import type { CoreCommands } from '../../core/commands.gen';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { ModalDialog } from '../components/ModalDialog';
import { call } from '../coreCalls';

type Request = CoreCommands['sshAgentRequests']['result'][number];

export function SshAgentPrompt() {
  const { core } = useApp();
  const run = useRunAction();
  const [queue, setQueue] = useState<Request[]>([]);

  useEffect(() => {
    let live = true;
    // Events and answers may arrive in any order: requests are added by id and removed by id.
    const add = (requests: Request[]) =>
      setQueue((now) => [...now, ...requests.filter((r) => !now.some((q) => q.requestId === r.requestId))]);
    void call(core, 'sshAgentRequests', {})
      .then((waiting) => live && add(waiting))
      .catch(() => undefined);
    const stopAsk = core.on('sshAgentRequest', (request) => add([request]));
    const stopChanged = core.on('sshAgentRequestAnswered', ({ requestId }) =>
      setQueue((now) => now.filter((r) => r.requestId !== requestId)),
    );
    return () => {
      live = false;
      stopAsk();
      stopChanged();
    };
  }, [core]);

  const asking = queue[0];
  if (!asking) return null;
  const answer = (allow: boolean, forSession = false) => {
    setQueue((now) => now.filter((r) => r.requestId !== asking.requestId));
    void run(() => call(core, 'answerSshAgentRequest', { requestId: asking.requestId, allow, forSession }));
  };
  const title = `Allow ${asking.program} to use “${asking.title}” for ${asking.host}?`;
  return (
    <ModalDialog label={title} onClose={() => answer(false)}>
      <h2 data-testid="ssh-agent-prompt">{title}</h2>
      <p className="small muted">The key stays in the vault; the program gets one signature.</p>
      <div className="modal-foot">
        <button type="button" className="btn" onClick={() => answer(false)}>
          Deny
        </button>
        <button type="button" className="btn" onClick={() => answer(true, true)}>
          Allow for this session
        </button>
        <button type="button" className="btn primary" autoFocus onClick={() => answer(true)}>
          Allow once
        </button>
      </div>
    </ModalDialog>
  );
}
