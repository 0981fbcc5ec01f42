// Making or editing a group: its name and which members with an account belong to it.
import { useState } from 'react';
import { useApp } from '../AppContext';
import { useBusyAction } from '../actions';
import { Spinner } from '../components/bits';
import { ModalDialog } from '../components/ModalDialog';
import { call } from '../coreCalls';
import type { OrgRecord } from './wording';
import { useToast } from '../toast';
import { displayName } from './wording';

export function GroupDialog({ org, groupId, onClose }: { org: OrgRecord; groupId: string | null; onClose: () => void }) {
  const { core } = useApp();
  const toast = useToast();
  const group = groupId ? org.groups.find((g) => g.id === groupId) : undefined;
  const [name, setName] = useState(group?.name ?? '');
  const [ticked, setTicked] = useState(() => new Set(group?.memberIds ?? []));
  const [busy, act] = useBusyAction();
  const title = group ? 'Edit group' : 'New group';
  const people = org.members.filter((m) => m.accountId);

  const save = async () => {
    if (busy || !name.trim()) return;
    const done = await act(async () => {
      await call(core, 'saveGroup', { groupId: group?.id ?? null, name: name.trim(), memberIds: people.map((m) => m.accountId!).filter((id) => ticked.has(id)) });
    });
    if (!done) return;
    toast('Group saved');
    onClose();
  };

  return (
    <ModalDialog onClose={onClose} label={title}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <h2>{title}</h2>
        <div className="field">
          <label htmlFor="gn">Name</label>
          <input id="gn" className="in" required autoFocus maxLength={100} value={name} onChange={(e) => setName(e.target.value)} />
        </div>
        <fieldset className="group-members">
          <legend className="lbl">Members</legend>
          {people.map((m) => (
            <label key={m.accountId} className="check">
              <input
                type="checkbox"
                checked={ticked.has(m.accountId!)}
                onChange={(e) => {
                  const next = new Set(ticked);
                  if (e.target.checked) next.add(m.accountId!);
                  else next.delete(m.accountId!);
                  setTicked(next);
                }}
              />{' '}
              {displayName(m)} <span className="small muted">{m.email}</span>
            </label>
          ))}
        </fieldset>
        <div className="modal-foot">
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="btn primary" disabled={busy || !name.trim()}>
            {busy ? (
              <>
                <Spinner /> Saving…
              </>
            ) : (
              'Save group'
            )}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}
