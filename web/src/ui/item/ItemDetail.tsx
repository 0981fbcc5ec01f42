// The item view: header with the actions the vault's rights allow, the fields, websites, notes,
// attachments, tags, password history, earlier versions and dates. Every change is one core
// write based on the revision shown; a failure is a red toast and the item stays as it was.
// Edit, Duplicate and the weak-password bar's "Change it" open the item editor.
import { useEffect, useRef, useState } from 'react';
import type { ItemEntry } from '../../core/commands.gen';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { Badge } from '../components/bits';
import { call } from '../coreCalls';
import { useCatalogue } from '../data/catalogue';
import { accessLabel, has } from '../data/perms';
import { useCoreRead } from '../data/useCoreRead';
import { useVaults } from '../data/vaults';
import { formatDate, formatMoment } from '../dates';
import { ItemEditor, type EditorOpening } from '../editor/ItemEditor';
import { ShareDialog } from '../share/ShareDialog';
import type { ViewApi } from '../state/viewState';
import { useToast } from '../toast';
import { offerAttachment } from './attachments';
import { FieldRow } from './FieldRow';
import { filesOf, formatSize, generatedKey, itemRows, primaryPassword, type FieldRowData } from './fieldRows';
import { PasswordHistory, VersionHistory } from './ItemHistory';
import { ItemLogo } from './ItemLogo';
import { LargeTypeDialog } from './LargeTypeDialog';
import { MoveCopyDialog } from './MoveCopyDialog';
import { NotesView } from './NotesView';
import { WebLink } from './WebLink';

type Dialog = { k: 'move' } | { k: 'share' } | { k: 'purge' } | { k: 'large'; row: FieldRowData } | { k: 'editor'; opening: EditorOpening } | null;

function MoreMenu({ children, onClose }: { children: React.ReactNode; onClose: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const down = (e: MouseEvent) => {
      if (!box.current?.parentElement?.contains(e.target as Node)) onClose();
    };
    const key = (e: KeyboardEvent) => e.key === 'Escape' && onClose();
    document.addEventListener('mousedown', down);
    document.addEventListener('keydown', key);
    return () => {
      document.removeEventListener('mousedown', down);
      document.removeEventListener('keydown', key);
    };
  }, [onClose]);
  return (
    <div className="more-menu" role="menu" ref={box}>
      {children}
    </div>
  );
}

export function ItemDetail({ entry, api }: { entry: ItemEntry; api: ViewApi }) {
  const { core } = useApp();
  const run = useRunAction();
  const toast = useToast();
  const vaults = useVaults();
  const catalogue = useCatalogue();
  const facts = useCoreRead('itemFacts', { itemId: entry.id }).value;
  const policies = useCoreRead('policies', {}).value;
  const [dialog, setDialog] = useState<Dialog>(null);
  const [menu, setMenu] = useState(false);

  const item = entry.item;
  const vaultId = entry.vaultId;
  const bits = vaults.byId.get(vaultId)?.perms ?? 0;
  const can = (p: Parameters<typeof has>[1]) => has(bits, p);
  const deleted = item.trashed !== null && item.trashed !== undefined;
  const archived = item.archived === true;
  const type = catalogue?.type(item.type);
  const manyVaults = vaults.list.length > 1;

  const write = async (work: () => Promise<unknown>, done?: string) => {
    const ok = await run(async () => {
      await work();
      return true;
    });
    if (ok && done) toast(done);
    return ok === true;
  };
  // Archive and delete say so with an Undo that puts the item back as it was.
  const undoable = async (work: () => Promise<ItemEntry>, done: string, undo: (changed: ItemEntry) => Promise<unknown>) => {
    const changed = await run(work);
    if (!changed) return false;
    toast(done, false, { label: 'Undo', run: () => void run(() => undo(changed)) });
    return true;
  };

  const base = { itemId: entry.id, baseRevision: entry.revision };
  const { main, more } = type ? itemRows(item, type) : { main: [], more: [] };
  const genKey = type ? generatedKey(type) : null;
  const weak = !deleted && can('edit') && can('copy') && type && primaryPassword(item, type) !== '' && facts?.strength && facts.strength.lvl <= 1;
  const urls = Array.isArray(item.urls) ? (item.urls as unknown[]).map(String).filter(Boolean) : [];
  const tags = Array.isArray(item.tags) ? (item.tags as unknown[]).map(String) : [];
  const files = filesOf(item);
  const notes = typeof item.notes === 'string' ? item.notes : '';
  const row = facts?.row;
  const logo = row ?? { icon: null, host: '', color: type?.color ?? '#475569', initial: (item.title.trim()[0] ?? '?').toUpperCase() };

  const fieldRow = (r: FieldRowData) => (
    <FieldRow
      key={r.key}
      itemId={entry.id}
      row={r}
      canCopy={can('copy')}
      generated={r.key === genKey}
      strength={facts?.strength ?? null}
      href={facts?.links[r.key]}
      expiryDays={facts?.expiry[r.key]}
      onLarge={() => setDialog({ k: 'large', row: r })}
    />
  );

  const menuEntries = [
    can('create') && (
      <button key="duplicate" type="button" role="menuitem" onClick={() => (setMenu(false), setDialog({ k: 'editor', opening: { mode: 'duplicate', entry } }))}>
        Duplicate
      </button>
    ),
    can('share') && manyVaults && (
      <button key="move" type="button" role="menuitem" onClick={() => (setMenu(false), setDialog({ k: 'move' }))}>
        Move or copy…
      </button>
    ),
    can('delete') && (
      <button
        key="archive"
        type="button"
        role="menuitem"
        onClick={() => {
          setMenu(false);
          void undoable(
            () => call(core, 'archiveItem', { ...base, archived: !archived }),
            archived ? 'Unarchived' : 'Archived',
            (changed) => call(core, 'archiveItem', { itemId: changed.id, baseRevision: changed.revision, archived }),
          );
        }}
      >
        {archived ? 'Unarchive' : 'Archive'}
      </button>
    ),
    can('delete') && <hr key="sep" />,
    can('delete') && (
      <button
        key="delete"
        type="button"
        role="menuitem"
        className="danger"
        onClick={() => {
          setMenu(false);
          void (async () => {
            const moved = await undoable(
              () => call(core, 'trashItem', base),
              'Moved to Recently deleted',
              (changed) => call(core, 'restoreItem', { itemId: changed.id, baseRevision: changed.revision }),
            );
            if (moved) api.set({ sel: null });
          })();
        }}
      >
        Delete
      </button>
    ),
  ].filter(Boolean);

  return (
    <article className="item-detail" data-testid="item-detail">
      <header className="item-head">
        <ItemLogo facts={logo} large />
        <div className="item-head-text">
          <h1>{item.title}</h1>
          <p className="muted item-meta">
            {row?.typeLabel ?? type?.label ?? ''} · in {vaults.name(vaultId)} · your access: {accessLabel(bits)}
          </p>
          {archived && !deleted && (
            <p className="item-state" data-testid="archived-state">
              <Badge tone="gray">Archived</Badge> <span className="small muted">It’s kept in Archive, out of the other lists.</span>
            </p>
          )}
        </div>
        <div className="item-actions">
          {deleted ? (
            can('delete') && (
              <>
                <button type="button" className="btn" onClick={() => void write(() => call(core, 'restoreItem', base), 'Restored')}>
                  Restore
                </button>
                <button type="button" className="btn danger" onClick={() => setDialog({ k: 'purge' })}>
                  Delete permanently
                </button>
              </>
            )
          ) : (
            <>
              {archived && can('delete') && (
                <button
                  type="button"
                  className="btn"
                  onClick={() =>
                    void undoable(
                      () => call(core, 'archiveItem', { ...base, archived: false }),
                      'Unarchived',
                      (changed) => call(core, 'archiveItem', { itemId: changed.id, baseRevision: changed.revision, archived: true }),
                    )
                  }
                >
                  Unarchive
                </button>
              )}
              {can('edit') && (
                <button
                  type="button"
                  className={item.fav ? 'btn star on' : 'btn star'}
                  aria-label={item.fav ? 'Remove from favorites' : 'Add to favorites'}
                  aria-pressed={item.fav === true}
                  title="Favorite"
                  onClick={() => void write(() => call(core, 'favoriteItem', { ...base, fav: !item.fav }))}
                >
                  <svg width="18" height="18" viewBox="0 0 24 24" aria-hidden="true">
                    <path
                      d="M12 3l2.8 5.7 6.2.9-4.5 4.4 1 6.2L12 17.3 6.5 20.2l1-6.2L3 9.6l6.2-.9z"
                      fill={item.fav ? '#F59E0B' : 'none'}
                      stroke={item.fav ? '#F59E0B' : 'currentColor'}
                      strokeWidth="1.8"
                      strokeLinejoin="round"
                    />
                  </svg>
                </button>
              )}
              {can('share') && policies?.allowShareLinks !== false && (
                <button type="button" className="btn" onClick={() => setDialog({ k: 'share' })}>
                  Share
                </button>
              )}
              {can('edit') && (
                <button type="button" className="btn" onClick={() => setDialog({ k: 'editor', opening: { mode: 'edit', entry } })}>
                  Edit
                </button>
              )}
              {menuEntries.length > 0 && (
                <span className="more-wrap">
                  <button type="button" className="btn" aria-label="More actions" title="More actions" aria-haspopup="menu" aria-expanded={menu} onClick={() => setMenu((m) => !m)}>
                    ⋯
                  </button>
                  {menu && <MoreMenu onClose={() => setMenu(false)}>{menuEntries}</MoreMenu>}
                </span>
              )}
            </>
          )}
        </div>
      </header>

      {weak && (
        <div className="notice warn weak-bar" data-testid="weak-bar">
          <span>
            <strong>Weak password.</strong> It would be easy to guess.
          </span>
          <button type="button" className="btn sm" onClick={() => setDialog({ k: 'editor', opening: { mode: 'edit', entry } })}>
            Change it
          </button>
        </div>
      )}

      {main.length > 0 && <div className="card field-card">{main.map(fieldRow)}</div>}

      {urls.length > 0 && (
        <section className="item-section">
          <h3>More websites</h3>
          <ul className="plain">
            {urls.map((u, i) => (
              <li key={`${u}-${i}`}>
                <WebLink text={u} href={facts?.urls[i]} itemId={entry.id} />
              </li>
            ))}
          </ul>
        </section>
      )}

      {more.length > 0 && (
        <section className="item-section">
          <h3>More fields</h3>
          <div className="card field-card">{more.map(fieldRow)}</div>
        </section>
      )}

      {notes && (
        <section className="item-section">
          <h3>Notes</h3>
          <NotesView notes={notes} />
        </section>
      )}

      {files.length > 0 && (
        <section className="item-section">
          <h3>Attachments</h3>
          <ul className="attachments">
            {files.map((f) => (
              <li key={f.id} data-testid="attachment">
                <span className="att-name">{f.name}</span>
                <span className="muted small">{formatSize(f.size)}</span>
                <button
                  type="button"
                  className="btn sm"
                  onClick={() =>
                    void run(async () => {
                      const file = await call(core, 'downloadAttachment', { itemId: entry.id, fileId: f.id });
                      const saved = await offerAttachment(file);
                      if (saved) toast(saved);
                    })
                  }
                >
                  Download
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}

      {tags.length > 0 && (
        <div className="tags">
          {tags.map((t) => (
            <span key={t} className="tag">
              {t}
            </span>
          ))}
        </div>
      )}

      {can('copy') && <PasswordHistory entry={entry} />}
      <VersionHistory entry={entry} canRestore={can('edit') && !deleted} />

      {deleted && <p className="notice">In Recently deleted. Items here are removed for good after 30 days.</p>}
      <p className="muted small item-dates">
        Created {formatDate(item.created as number)} · Last edited {formatMoment(item.updated as number)}
      </p>

      {dialog?.k === 'large' && <LargeTypeDialog title={item.title} value={dialog.row.value} onClose={() => setDialog(null)} />}
      {dialog?.k === 'editor' && <ItemEditor api={api} opening={dialog.opening} onClose={() => setDialog(null)} />}
      {dialog?.k === 'share' && <ShareDialog entry={entry} policies={policies ?? {}} onClose={() => setDialog(null)} />}
      {dialog?.k === 'move' && <MoveCopyDialog entry={entry} onClose={() => setDialog(null)} onDone={(id) => api.set({ sel: id })} />}
      {dialog?.k === 'purge' && (
        <ConfirmDialog
          title="Delete permanently?"
          text={`“${item.title}” will be gone for good. This can’t be undone.`}
          ok="Delete permanently"
          danger
          onClose={() => setDialog(null)}
          onOk={() =>
            run(async () => {
              await call(core, 'deleteItem', { itemId: entry.id });
              api.set({ sel: null });
            })
          }
        />
      )}
    </article>
  );
}
