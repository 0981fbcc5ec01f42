// Settings › Organize & share: the share links the user made (an administrator sees everyone's
// in the organisation), each with its state and, while it works, "Turn off".
import { useEffect, useState } from 'react';
import type { ShareLinkEntry } from '../../core/commands.gen';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { Badge, Spinner } from '../components/bits';
import { call } from '../coreCalls';
import { useCoreRead } from '../data/useCoreRead';
import { formatMoment } from '../dates';
import { useToast } from '../toast';
import { hasMembers, isFamily } from '../shell/org';
import { linkStatus } from './shareChoices';

export function ShareLinksCard() {
  const { core, state } = useApp();
  const run = useRunAction();
  const toast = useToast();
  const admin = useCoreRead('isAdmin', {}).value === true;
  const [links, setLinks] = useState<ShareLinkEntry[] | null>(null);
  const [titles, setTitles] = useState<Map<string, string>>(new Map());
  const [reload, setReload] = useState(0);

  useEffect(() => {
    let live = true;
    void run(async () => {
      const list = await call(core, 'shares', {});
      const names = new Map<string, string>();
      await Promise.all(
        [...new Set(list.map((l) => l.itemId))].map(async (id) => {
          const entry = await call(core, 'item', { itemId: id }).catch(() => null);
          if (entry && typeof entry.item?.title === 'string') names.set(id, entry.item.title);
        }),
      );
      if (live) {
        setTitles(names);
        setLinks(list);
      }
    });
    return () => {
      live = false;
    };
  }, [core, run, state.version, reload]);

  const turnOff = (id: string) =>
    void run(async () => {
      await call(core, 'revokeShare', { id });
      toast('Link turned off');
      setReload((n) => n + 1);
    });

  return (
    <div className="card padded" data-testid="share-links-card">
      <h3>Share links</h3>
      <p>
        Links you’ve created{admin && hasMembers(state.me) ? ` (and, as ${isFamily(state.me) ? 'a family organizer' : 'an administrator'}, everyone’s in your ${isFamily(state.me) ? 'family' : 'team'})` : ''}. Turning one off stops it working straight away.
      </p>
      {links === null ? (
        <p className="muted">
          <Spinner /> Loading…
        </p>
      ) : links.length === 0 ? (
        <p className="muted">No share links yet. Use Share on an item to create one.</p>
      ) : (
        links.map((l) => (
          <div key={l.id} className="share-link-row" data-testid="share-link-row">
            {titles.has(l.itemId) ? <strong>{titles.get(l.itemId)}</strong> : <span>An item you can’t open</span>}
            <span className="muted">
              {' · '}
              {l.createdBy.name}
              {' · '}
              {linkStatus(l, formatMoment(l.expiresAt))}
            </span>{' '}
            {l.locked && <Badge tone="blue">Email locked</Badge>}{' '}
            {l.active && (
              <button type="button" className="btn sm danger" onClick={() => turnOff(l.id)}>
                Turn off
              </button>
            )}
          </div>
        ))
      )}
    </div>
  );
}
